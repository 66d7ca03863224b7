#pragma once

#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace lumora {

// The five global shortcuts a user can choose, in the order they are offered.
enum class Shortcut { rain, luck, redPacket, fortune, newYear };

// "⌃⌥R", "⌃⌥L", "⌃⌥H", "⌃⇧⌘F", "⌃⇧⌘N" (UTF-8): the stored form.
std::string_view rawValue(Shortcut shortcut);
// Exact match of a raw value, else nothing.
std::optional<Shortcut> shortcutFromRaw(std::string_view raw);
const std::array<Shortcut, 5>& allShortcuts();

// The letter of the key, 'A' to 'Z'.
char letter(Shortcut shortcut);
// Whether Shift and Super join Ctrl: the stored ⌃⇧⌘ against ⌃⌥ (Ctrl+Alt).
bool withShiftSuper(Shortcut shortcut);
// As Linux users write it: "Ctrl+Alt+R", "Ctrl+Shift+Super+F".
QString label(Shortcut shortcut);

}  // namespace lumora
