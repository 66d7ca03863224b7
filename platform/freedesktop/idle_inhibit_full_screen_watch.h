#pragma once

#include "platform/full_screen_watch.h"

#include <QDBusConnection>

#include <memory>

namespace lumora {

// Full screen on a Wayland desktop that lists no windows to clients (GNOME):
// X11's own answer for XWayland's windows, or the session's idle inhibition,
// which video players and games set while they play (org.gnome.SessionManager,
// flag 8). A full-screen window that inhibits nothing is not seen.
class IdleInhibitFullScreenWatch final : public FullScreenWatch {
    Q_OBJECT
public:
    IdleInhibitFullScreenWatch(std::unique_ptr<FullScreenWatch> x11, QDBusConnection sessionBus,
                               QObject* parent = nullptr);
    bool isFullScreen() const override { return x11_->isFullScreen() || inhibited_; }

private slots:
    void ask();

private:
    void set(bool inhibited);

    std::unique_ptr<FullScreenWatch> x11_;
    QDBusConnection bus_;
    bool inhibited_ = false;
    bool last_ = false;
};

}  // namespace lumora
