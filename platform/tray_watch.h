#pragma once

#include <QObject>

namespace lumora {

// Whether a tray is there to show an icon, of either kind: a
// StatusNotifierItem host (org.kde.StatusNotifierWatcher on the session bus
// with a host registered, what Wayland bars and KDE serve) or an XEmbed tray
// (the owner of _NET_SYSTEM_TRAY_S<screen>). Panels often start after the
// programs of the session, and restart: the answer follows them.
class TrayWatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool statusNotifierHost() const = 0;
    virtual bool xembedTray() const = 0;
    bool present() const { return statusNotifierHost() || xembedTray(); }

signals:
    // A tray of either kind came, went or came back.
    void changed();
};

}  // namespace lumora
