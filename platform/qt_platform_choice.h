#pragma once

#include <QByteArray>
#include <QString>

namespace lumora {

// What a session offers Lumora before Qt starts.
struct SessionOffer {
    QByteArray asked;          // QT_QPA_PLATFORM as set, or empty
    bool x11 = false;          // DISPLAY is set
    bool wayland = false;      // a Wayland compositor answered
    bool layerShell = false;   // …and offers the layer shell
    bool qtWayland = false;    // Qt's Wayland platform plugin is installed
};

// Qt's platform for the tray, the settings and the card, and why, in one
// line for the log. The overlays decide: layer-shell surfaces go with
// native Wayland windows, X11 overlays (GNOME, or no layer shell) with
// XWayland, whatever the session's QT_QPA_PLATFORM says. Platforms for
// drawing without a display (offscreen, minimal) are kept as asked.
struct QtPlatformChoice {
    QByteArray platform;  // empty: Qt's own default
    QString reason;
};
QtPlatformChoice chooseQtPlatform(const SessionOffer& offer);

// Looks at the environment and asks the compositor (a short connection of
// its own); for before the application object exists.
SessionOffer currentSession();

}  // namespace lumora
