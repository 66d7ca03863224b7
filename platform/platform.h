#pragma once

#include "platform/compositor_watch.h"
#include "platform/displays.h"
#include "platform/full_screen_watch.h"
#include "platform/hot_key.h"
#include "platform/lock_watch.h"
#include "platform/notifier.h"
#include "platform/overlay_surface.h"
#include "platform/reduce_motion.h"
#include "platform/seed.h"
#include "platform/server_pictures.h"
#include "platform/session_watch.h"
#include "platform/system_watch.h"
#include "platform/tray_watch.h"
#include "platform/window_helper.h"
#include "platform/workspace_watch.h"

#include <functional>
#include <memory>

namespace lumora {

// The backends' own; opaque above the platform.
class WaylandConnection;
class X11Connection;

// The desktop services, each behind its small interface. The one place that
// chooses implementations: X11 ones on the xcb platform, D-Bus ones where
// the buses answer, do-nothing ones elsewhere.
//
//     auto platform = Platform::create();
//     connect(&platform->fullScreen(), &FullScreenWatch::changed, ...);
class Platform {
public:
    // Needs a QGuiApplication. Wayland overlays, outputs and window list
    // when the compositor offers the layer shell (whatever Qt's own
    // platform); X11 services when platformName() is "xcb" and the X server
    // accepts a connection and no Wayland overlays are made; otherwise the
    // null ones (displays then come from QScreen alone).
    static std::unique_ptr<Platform> create();
    // Every service does nothing, whatever the desktop (for renderings and
    // tests that must not touch the desktop).
    static std::unique_ptr<Platform> createNull();

    ~Platform();
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    // Which desktop the services speak to, for the log and the tests;
    // nothing above the platform decides on it.
    bool isX11() const { return x11_ != nullptr; }
    // X11 through XWayland on a Wayland compositor without the layer shell
    // (GNOME): X input shapes do not pass clicks to Wayland windows there.
    bool isXWayland() const { return xwayland_; }
    // The overlays are surfaces of the compositor's layer shell.
    bool onLayerShell() const { return wayland_ != nullptr; }

    // A hidden overlay panel, as this desktop shows them; the caller owns it.
    OverlaySurface* makeOverlay(const OverlaySurface::Setup& setup) const { return makeOverlay_(setup); }

    Displays& displays() const { return *displays_; }
    FullScreenWatch& fullScreen() const { return *fullScreen_; }
    WorkspaceWatch& workspace() const { return *workspace_; }
    CompositorWatch& compositor() const { return *compositor_; }
    ReduceMotion& reduceMotion() const { return *reduceMotion_; }
    LockWatch& lock() const { return *lock_; }
    Notifier& notifier() const { return *notifier_; }
    SystemWatch& system() const { return *system_; }
    SessionWatch& session() const { return *session_; }
    TrayWatch& trays() const { return *trays_; }
    HotKey& hotKey() const { return *hotKey_; }
    WindowHelper& windows() const { return *windows_; }
    ServerPictures& pictures() const { return *pictures_; }

private:
    Platform() = default;

    // Declared first: the services below use them until they are gone.
    std::shared_ptr<WaylandConnection> wayland_;
    std::shared_ptr<X11Connection> x11_;
    bool xwayland_ = false;
    std::function<OverlaySurface*(const OverlaySurface::Setup&)> makeOverlay_;
    std::unique_ptr<Displays> displays_;
    std::unique_ptr<FullScreenWatch> fullScreen_;
    std::unique_ptr<WorkspaceWatch> workspace_;
    std::unique_ptr<CompositorWatch> compositor_;
    std::unique_ptr<ReduceMotion> reduceMotion_;
    std::unique_ptr<LockWatch> lock_;
    std::unique_ptr<Notifier> notifier_;
    std::unique_ptr<SystemWatch> system_;
    std::unique_ptr<SessionWatch> session_;
    std::unique_ptr<TrayWatch> trays_;
    std::unique_ptr<HotKey> hotKey_;
    std::unique_ptr<WindowHelper> windows_;
    std::unique_ptr<ServerPictures> pictures_;
};

}  // namespace lumora
