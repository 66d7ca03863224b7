/*
 * Ties each shortcut to its stored text and its keys through one constant table. rawValue(),
 * keyCombination() and label() go from a shortcut to its row through entry(), while
 * shortcutFromRaw() searches the rows the other way.
 */
#include "app/shortcut.h"

namespace lumora {

namespace {

struct Entry {
    Shortcut shortcut;
    std::string_view raw;
    char letter;
    uint8_t modifiers;
};

constexpr uint8_t kControlOption = KeyCombination::Control | KeyCombination::Alt;
constexpr uint8_t kControlShiftCommand = KeyCombination::Control | KeyCombination::Shift | KeyCombination::Super;

// entry() uses the enumerator's value as an index without a check, so row i must hold the shortcut
// whose value is i. Reordering either side alone would silently swap keys.
constexpr std::array<Entry, 5> kEntries{{
    {Shortcut::rain, "⌃⌥R", 'R', kControlOption},
    {Shortcut::luck, "⌃⌥L", 'L', kControlOption},
    {Shortcut::redPacket, "⌃⌥H", 'H', kControlOption},
    {Shortcut::fortune, "⌃⇧⌘F", 'F', kControlShiftCommand},
    {Shortcut::newYear, "⌃⇧⌘N", 'N', kControlShiftCommand},
}};

const Entry& entry(Shortcut shortcut)
{
    return kEntries[static_cast<size_t>(shortcut)];
}

}  // namespace

std::string_view rawValue(Shortcut shortcut)
{
    return entry(shortcut).raw;
}

std::optional<Shortcut> shortcutFromRaw(std::string_view raw)
{
    for (const Entry& e : kEntries) {
        // Compared byte for byte: "⌃⌥R" gives Shortcut::rain, "⌃⌥r" gives nothing.
        if (e.raw == raw) return e.shortcut;
    }
    return std::nullopt;
}

const std::array<Shortcut, 5>& allShortcuts()
{
    static constexpr std::array<Shortcut, 5> all{Shortcut::rain, Shortcut::luck, Shortcut::redPacket,
                                                 Shortcut::fortune, Shortcut::newYear};
    return all;
}

KeyCombination keyCombination(Shortcut shortcut)
{
    return KeyCombination::letter(entry(shortcut).letter, entry(shortcut).modifiers);
}

QString label(Shortcut shortcut)
{
    return text(keyCombination(shortcut));
}

}  // namespace lumora
