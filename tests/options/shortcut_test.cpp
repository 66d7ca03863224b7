/*
 * Pins down the shortcuts in all their forms: the raw text that is stored, the label that is shown
 * and the key combination that is grabbed. One table, kRows, drives the check of raw text, label
 * and order in both directions, and the remaining tests cover the exact bytes, near misses and the
 * modifiers. Raw values end up in users' settings, so a change that fails here would make stored
 * choices unreadable.
 */
#include "options/shortcut.h"
#include "options/shortcut_center.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

struct Row {
    Shortcut shortcut;
    const char* raw;
    const char* label;
};

// In the order the settings offer them.
const Row kRows[] = {
    {Shortcut::rain, "⌃⌥R", "Ctrl+Alt+R"},
    {Shortcut::luck, "⌃⌥L", "Ctrl+Alt+L"},
    {Shortcut::redPacket, "⌃⌥H", "Ctrl+Alt+H"},
    {Shortcut::fortune, "⌃⇧⌘F", "Ctrl+Shift+Super+F"},
    {Shortcut::newYear, "⌃⇧⌘N", "Ctrl+Shift+Super+N"},
};

TEST(Shortcut, RawValuesLabelsAndOrder)
{
    // Must hold before the loop, which indexes allShortcuts() by the size of the table.
    ASSERT_EQ(allShortcuts().size(), std::size(kRows));
    for (size_t i = 0; i < std::size(kRows); ++i) {
        const Row& row = kRows[i];
        EXPECT_EQ(allShortcuts()[i], row.shortcut) << row.raw;
        EXPECT_EQ(rawValue(row.shortcut), row.raw);
        EXPECT_EQ(shortcutFromRaw(row.raw), row.shortcut) << row.raw;
        EXPECT_EQ(label(row.shortcut).toStdString(), row.label);
    }
}

TEST(Shortcut, RawValuesAreTheUtf8OfTheMacSymbols)
{
    // ⌃ U+2303, ⌥ U+2325, ⇧ U+21E7, ⌘ U+2318.
    EXPECT_EQ(rawValue(Shortcut::rain), "\xE2\x8C\x83\xE2\x8C\xA5R");
    // Spelled as bytes, so the expectation does not depend on how the source file is encoded.
    EXPECT_EQ(rawValue(Shortcut::newYear), "\xE2\x8C\x83\xE2\x87\xA7\xE2\x8C\x98N");
}

TEST(Shortcut, FromRawIsExact)
{
    // Near misses: an unlisted letter, a lower-case one, swapped modifiers, a trailing space, the
    // label in place of the raw text, and a listed letter with the modifiers of another group.
    for (const char* raw : {"", "⌃⌥X", "⌃⌥r", "⌥⌃R", "⌃⌥R ", "Ctrl+Alt+R", "⌃⇧⌘R"}) {
        EXPECT_EQ(shortcutFromRaw(raw), std::nullopt) << raw;
    }
}

TEST(Shortcut, KeyCombinations)
{
    constexpr uint8_t ctrlAlt = KeyCombination::Control | KeyCombination::Alt;
    constexpr uint8_t ctrlShiftSuper = KeyCombination::Control | KeyCombination::Shift | KeyCombination::Super;
    EXPECT_EQ(keyCombination(Shortcut::rain), KeyCombination::letter('R', ctrlAlt));
    EXPECT_EQ(keyCombination(Shortcut::redPacket), KeyCombination::letter('H', ctrlAlt));
    EXPECT_EQ(keyCombination(Shortcut::fortune), KeyCombination::letter('F', ctrlShiftSuper));
    // The label is what the grab really is.
    for (const Shortcut shortcut : allShortcuts()) EXPECT_EQ(label(shortcut), text(keyCombination(shortcut)));
}

}  // namespace
}  // namespace lumora
