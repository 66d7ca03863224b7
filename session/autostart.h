#pragma once

#include <QString>

// "Start at login": an XDG autostart entry for Lumora in the user's
// configuration ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart),
// which every freedesktop session (GNOME, KDE, Xfce, …) starts at login.
//
//     if (const QString error = Autostart::setEnabled(checked); !error.isEmpty())
//         showError(error);
namespace lumora::Autostart {

// Where the entry lives: ".../autostart/<application id>.desktop".
QString path();

// Whether the entry is there (a regular file, read without blocking) and
// not switched off by the desktop's own
// session settings (Hidden=true or X-GNOME-Autostart-enabled=false).
bool enabled();

// Writes the entry (atomically, so a crash never leaves half of one) or
// removes it. An error text for the user, empty on success; on failure any
// entry that was there is left as it was. A FIFO or device in the entry's
// place is refused, never replaced or removed.
QString setEnabled(bool on);

}  // namespace lumora::Autostart
