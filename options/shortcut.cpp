/*
 * Answers every question about a shortcut from one table, kEntries. Going from a shortcut to its
 * data indexes the table directly, so its rows must stand in the order of the enum; going from a
 * raw value back to a shortcut searches it.
 */
#include "options/shortcut.h"

namespace lumora {

namespace {

struct Entry {
    Shortcut shortcut;
    std::string_view raw;
    char letter;
    bool shiftSuper;
};

constexpr std::array<Entry, 5> kEntries{{
    {Shortcut::rain, "⌃⌥R", 'R', false},
    {Shortcut::luck, "⌃⌥L", 'L', false},
    {Shortcut::redPacket, "⌃⌥H", 'H', false},
    {Shortcut::fortune, "⌃⇧⌘F", 'F', true},
    {Shortcut::newYear, "⌃⇧⌘N", 'N', true},
}};

const Entry& entry(Shortcut shortcut)
{
    // Shortcut::fortune has the value 3 and so takes the fourth row. A new enumerator needs its
    // row at the same position.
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
        // Compares bytes, without trimming or folding case: "⌃⌥r" matches nothing, and
        // Options::fromJson then refuses the record.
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

char letter(Shortcut shortcut)
{
    return entry(shortcut).letter;
}

bool withShiftSuper(Shortcut shortcut)
{
    return entry(shortcut).shiftSuper;
}

QString label(Shortcut shortcut)
{
    const QString modifiers = withShiftSuper(shortcut) ? QStringLiteral("Ctrl+Shift+Super+") : QStringLiteral("Ctrl+Alt+");
    return modifiers + QChar::fromLatin1(letter(shortcut));
}

}  // namespace lumora
