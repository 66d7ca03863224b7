/*
 * Builds the readable name of a key combination, with the modifiers in a fixed order whatever
 * their bit order.
 */
#include "platform/key_combination.h"

#include <QStringList>

namespace lumora {

QString text(const KeyCombination& key)
{
    QStringList parts;
    if (key.modifiers & KeyCombination::Control) parts << QStringLiteral("Ctrl");
    if (key.modifiers & KeyCombination::Shift) parts << QStringLiteral("Shift");
    if (key.modifiers & KeyCombination::Alt) parts << QStringLiteral("Alt");
    if (key.modifiers & KeyCombination::Super) parts << QStringLiteral("Super");
    // Printable Latin-1 keysyms equal their code points; letters read upper case.
    if (key.keysym >= 0x20 && key.keysym <= 0xff) {
        // Control and Alt with keysym 0x72 ('r') give "Ctrl+Alt+R".
        parts << QString(QChar(static_cast<char16_t>(key.keysym))).toUpper();
    } else {
        // Keysyms outside that range show as hexadecimal: 0xff1b gives "0xff1b".
        parts << QStringLiteral("0x%1").arg(key.keysym, 0, 16);
    }
    return parts.join(QLatin1Char('+'));
}

}  // namespace lumora
