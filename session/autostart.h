#pragma once

#include "core/language.h"

#include <QString>

#include <optional>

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

// The program the entry starts: "lumora" when that name, looked up on PATH
// as the session will, is the running program (an installed Lumora); else
// the running program's absolute path (a build tree, another prefix).
QString program();

// Writes the entry (atomically, so a crash never leaves half of one) or
// removes it. An error text for the user in `language`, empty on success;
// on failure any entry that was there is left as it was. A FIFO or device
// in the entry's place is refused, never replaced or removed.
QString setEnabled(bool on, Language language = Language::english);

// Why the entry that is there cannot start Lumora at login (the program it
// names is gone or cannot be run), in `language`; empty when it can or
// when there is no entry.
QString problem(Language language = Language::english);

}  // namespace lumora::Autostart
