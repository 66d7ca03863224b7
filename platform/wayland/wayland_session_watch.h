#pragma once

#include "platform/session_watch.h"

#include <memory>

class QSocketNotifier;
struct wl_display;

namespace lumora {

class WaylandConnection;

// The Wayland session ends with the compositor's connection: Lumora's own
// for the layer shell, or, where Lumora runs through XWayland (GNOME), a
// connection of the watch's own that asks nothing and only listens, since
// XWayland may outlive its compositor.
class WaylandSessionWatch final : public SessionWatch {
    Q_OBJECT
public:
    explicit WaylandSessionWatch(const std::shared_ptr<WaylandConnection>& connection, QObject* parent = nullptr);
    // Null when no compositor answers at WAYLAND_DISPLAY.
    static std::unique_ptr<WaylandSessionWatch> listen();
    ~WaylandSessionWatch() override;

private:
    WaylandSessionWatch() = default;
    void read();

    wl_display* display_ = nullptr;  // the watch's own, or null
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace lumora
