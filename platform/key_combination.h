#pragma once

#include <QString>

#include <cstdint>

namespace lumora {

// A key with modifiers, as a global hot key grabs it.
struct KeyCombination {
    enum Modifier : uint8_t {
        Shift = 1 << 0,
        Control = 1 << 1,
        Alt = 1 << 2,   // "Option" on a Mac keyboard
        Super = 1 << 3, // "Command"; the Windows-logo key
    };

    uint32_t keysym = 0;    // X keysym; a letter's is its lower-case ASCII code
    uint8_t modifiers = 0;  // Modifier bits

    // A Latin letter A … Z in either case, e.g. letter('R', Control | Alt).
    static constexpr KeyCombination letter(char c, uint8_t modifiers)
    {
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        return {static_cast<uint32_t>(static_cast<unsigned char>(lower)), modifiers};
    }

    bool operator==(const KeyCombination&) const = default;
};

// As Linux users write it: "Ctrl+Alt+R", "Ctrl+Shift+Super+F".
QString text(const KeyCombination& key);

}  // namespace lumora
