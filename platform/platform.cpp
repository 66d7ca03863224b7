/*
 * Picks the implementation behind each desktop service and hands them out together as one
 * Platform. create() tries three kinds of desktop in order: a compositor connection for
 * layer-shell overlays, then X11 through Qt's xcb platform, then a fallback with displays from
 * QScreen. The chosen branch sets the services that depend on the display server, along with the
 * overlay factory, and a common tail adds those that speak over D-Bus. The accessors in the header
 * dereference their pointers unchecked, so each path has to fill every service.
 */
#include "platform/platform.h"

#include "platform/freedesktop/dbus_notifier.h"
#include "platform/freedesktop/dbus_reduce_motion.h"
#include "platform/freedesktop/idle_inhibit_full_screen_watch.h"
#include "platform/freedesktop/linux_lock_watch.h"
#include "platform/freedesktop/linux_system_watch.h"
#include "platform/freedesktop/linux_tray_watch.h"
#include "platform/freedesktop/portal_hot_key.h"
#include "platform/null_services.h"
#include "platform/qt_displays.h"
#include "platform/wayland/layer_overlay.h"
#include "platform/wayland/wayland_connection.h"
#include "platform/wayland/wayland_displays.h"
#include "platform/wayland/wayland_full_screen_watch.h"
#include "platform/wayland/wayland_session_watch.h"
#include "platform/wayland/wayland_toplevels.h"
#include "platform/wayland/wayland_window_helper.h"
#include "platform/window_overlay.h"
#include "platform/x11/x11_compositor_watch.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_full_screen_watch.h"
#include "platform/x11/x11_hot_key.h"
#include "platform/x11/x11_server_pictures.h"
#include "platform/x11/x11_tray_watch.h"
#include "platform/x11/x11_window_helper.h"
#include "platform/x11/x11_workspace_watch.h"
#include "platform/x11/xwayland_displays.h"
#include "platform/x11/xwayland_overlay.h"

#include <QGuiApplication>

namespace lumora {

namespace {

// Qt's own X connection, or null off X11. Under "offscreen" the native
// interface exists but has no connection, so the platform name decides.
xcb_connection_t* qtConnection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Layer-shell overlays on a Wayland session; never for pictures drawn off
// screen.
std::shared_ptr<WaylandConnection> compositorConnection()
{
    const QString qt = QGuiApplication::platformName();
    if (qt == QLatin1String("offscreen") || qt == QLatin1String("minimal")) return nullptr;
    // Unset and set-but-empty count alike. A null result here or from open() sends create() on to
    // its X11 test.
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return nullptr;
    return WaylandConnection::open();
}

// Top-level windows of Qt's platform, with `helper`'s hints.
std::function<OverlaySurface*(const OverlaySurface::Setup&)> windowOverlays(WindowHelper& helper)
{
    // Holds a reference, not a share: `helper` must outlive the returned function's last call.
    // Both callers pass the heap object behind windows_, whose address stays the same when the
    // Platform pointer is moved.
    return [&helper](const OverlaySurface::Setup& setup) { return new WindowOverlay(setup, &helper); };
}

// Lumora's windows off X11: Wayland ones where Qt's platform is Wayland.
std::unique_ptr<WindowHelper> windowHelper()
{
    // Qt's platform decides, not the session: with layer-shell overlays but Qt on xcb, the windows
    // get the null helper.
    if (QGuiApplication::platformName() == QLatin1String("wayland")) return std::make_unique<WaylandWindowHelper>();
    return std::make_unique<NullWindowHelper>();
}

// Key grabs do not reach a Wayland desktop: its portal binds the key where
// it offers that, else the desktop's own keyboard settings bind the command.
std::unique_ptr<HotKey> desktopHotKey()
{
    // The portal is asked only when WAYLAND_DISPLAY is set; the short circuit spares other
    // sessions the D-Bus question.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && PortalHotKey::offered(QDBusConnection::sessionBus()))
        return std::make_unique<PortalHotKey>(QDBusConnection::sessionBus());
    return std::make_unique<NullHotKey>();
}

}  // namespace

// Members go in reverse order of declaration: the services first, the two connections last.
// makeOverlay_ outlives the helper it may refer to, which works because destroying the function
// does not call it.
Platform::~Platform() = default;

std::unique_ptr<Platform> Platform::createNull()
{
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<Platform> p(new Platform);
    p->displays_ = std::make_unique<QtDisplays>();
    p->fullScreen_ = std::make_unique<NullFullScreenWatch>();
    p->workspace_ = std::make_unique<NullWorkspaceWatch>();
    p->compositor_ = std::make_unique<NullCompositorWatch>(false);
    p->reduceMotion_ = std::make_unique<NullReduceMotion>();
    p->lock_ = std::make_unique<NullLockWatch>();
    p->notifier_ = std::make_unique<NullNotifier>();
    p->system_ = std::make_unique<NullSystemWatch>();
    p->session_ = std::make_unique<NullSessionWatch>();
    p->trays_ = std::make_unique<NullTrayWatch>();
    p->hotKey_ = std::make_unique<NullHotKey>();
    p->windows_ = std::make_unique<NullWindowHelper>();
    p->pictures_ = std::make_unique<NullServerPictures>();
    // Has to follow the assignment of windows_, which is dereferenced here.
    p->makeOverlay_ = windowOverlays(*p->windows_);
    return p;
}

std::unique_ptr<Platform> Platform::create()
{
    std::unique_ptr<Platform> p(new Platform);
    xcb_connection_t* qt = qtConnection();
    // Tried before X11, so a session offering both gets layer-shell overlays even while Qt itself
    // runs on xcb. x11_ then stays null and isX11() is false.
    p->wayland_ = compositorConnection();
    if (p->wayland_) {
        // One window list serves both the displays and the full-screen watch, so the two work from
        // the same state.
        auto toplevels = std::make_shared<WaylandToplevels>(p->wayland_);
        p->displays_ = std::make_unique<WaylandDisplays>(p->wayland_, toplevels);
        p->fullScreen_ = std::make_unique<WaylandFullScreenWatch>(toplevels);
        p->workspace_ = std::make_unique<NullWorkspaceWatch>();
        p->compositor_ = std::make_unique<NullCompositorWatch>(true);
        p->hotKey_ = desktopHotKey();
        p->windows_ = windowHelper();
        p->pictures_ = std::make_unique<NullServerPictures>();
        // Captures its own share of the connection, so the function depends neither on the local
        // `p` nor on the member.
        p->makeOverlay_ = [wayland = p->wayland_](const OverlaySurface::Setup& setup) {
            return new LayerOverlay(setup, wayland);
        };
        p->session_ = std::make_unique<WaylandSessionWatch>(p->wayland_);
    } else if (qt && (p->x11_ = X11Connection::open())) {
        // The condition above opens x11_ only if Qt has an X connection too. Should open() fail,
        // x11_ stays null and the fallback branch runs, although Qt is on xcb.
        p->xwayland_ = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
        p->displays_ = std::make_unique<X11Displays>(p->x11_);
        p->fullScreen_ = std::make_unique<X11FullScreenWatch>(p->x11_);
        if (p->xwayland_) {
            // A Wayland desktop without the layer shell: XWayland sees
            // neither the pointer nor the windows outside X.
            p->displays_ = std::make_unique<XWaylandDisplays>(std::move(p->displays_));
            // Wraps the X11 watch instead of replacing it. The old pointer is moved into the new
            // object before the assignment stores that object in the same member; the displays
            // above are wrapped the same way.
            p->fullScreen_ =
                std::make_unique<IdleInhibitFullScreenWatch>(std::move(p->fullScreen_), QDBusConnection::sessionBus());
        }
        p->workspace_ = std::make_unique<X11WorkspaceWatch>(p->x11_);
        p->compositor_ = std::make_unique<X11CompositorWatch>(p->x11_);
        // Under XWayland an X grab fires only while an X window has the
        // focus.
        if (p->xwayland_) {
            p->hotKey_ = desktopHotKey();
        } else {
            p->hotKey_ = std::make_unique<X11HotKey>(p->x11_);
        }
        // Takes both connections: Lumora's own and the one Qt makes its windows on.
        p->windows_ = std::make_unique<X11WindowHelper>(p->x11_, qt);
        // Uses Qt's connection, not x11_: the X server keeps requests in order only within one
        // connection, and the canvases draw on Qt's windows.
        p->pictures_ = std::make_unique<X11ServerPictures>(qt);
        if (p->xwayland_) {
            // Takes the bare pointer, so windows_ must be set before this and not replaced while
            // overlays are still being made.
            p->makeOverlay_ = [helper = p->windows_.get()](const OverlaySurface::Setup& setup) {
                return new XWaylandOverlay(setup, helper);
            };
            // No wayland_ exists in this branch, so the watch gets no connection from here. With
            // plain X11 session_ stays empty until the tail fills it.
            p->session_ = WaylandSessionWatch::listen();
        } else {
            p->makeOverlay_ = windowOverlays(*p->windows_);
        }
    } else {
        // Reached when Qt draws off screen, when it runs on Wayland without a usable layer shell,
        // or when the second X connection was refused.
        p->displays_ = std::make_unique<QtDisplays>();
        p->fullScreen_ = std::make_unique<NullFullScreenWatch>();
        p->workspace_ = std::make_unique<NullWorkspaceWatch>();
        // Off X11 we run under a Wayland compositor or draw off screen.
        p->compositor_ = std::make_unique<NullCompositorWatch>(QGuiApplication::platformName() != "offscreen");
        p->hotKey_ = desktopHotKey();
        p->windows_ = windowHelper();
        p->pictures_ = std::make_unique<NullServerPictures>();
        p->makeOverlay_ = windowOverlays(*p->windows_);
    }
    // From here on the choice no longer depends on the branch taken, except for the session and
    // tray watches.
    p->reduceMotion_ = std::make_unique<DBusReduceMotion>(QDBusConnection::sessionBus());
    // One handle for the lock and system watches; copies of a QDBusConnection refer to the same
    // connection.
    const QDBusConnection systemBus = LinuxSystemWatch::defaultSystemBus();
    p->lock_ = std::make_unique<LinuxLockWatch>(systemBus, QDBusConnection::sessionBus());
    p->notifier_ = std::make_unique<DBusNotifier>(QDBusConnection::sessionBus());
    p->system_ = std::make_unique<LinuxSystemWatch>(systemBus);
    // Keeps a watch that a branch above has set, so this test must stay after the branches.
    if (!p->session_) p->session_ = std::make_unique<NullSessionWatch>();
    // The XEmbed half needs an X connection. On the layer shell and in the fallback it is null,
    // and only the session bus is passed.
    p->trays_ = std::make_unique<LinuxTrayWatch>(QDBusConnection::sessionBus(),
                                                p->x11_ ? std::make_unique<X11TrayWatch>(p->x11_) : nullptr);
    return p;
}

}  // namespace lumora
