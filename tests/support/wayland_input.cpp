/*
 * Moves the pointer, clicks and presses keys in a Wayland session by one of three routes: Mutter's
 * remote desktop over D-Bus, the wlroots virtual pointer with the wtype tool, or KWin's fake
 * input. The route is settled once, when get() first runs, and the other methods recognise it by
 * which members are set: remoteSession_, pointer_ or fake_. Requests on the Wayland routes are
 * followed by a roundtrip, while the D-Bus calls block for their reply.
 */
#include "tests/support/wayland_input.h"

#include "wayland_protocols/fake-input.h"
#include "wayland_protocols/wlr-virtual-pointer-unstable-v1.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QProcess>
#include <QRect>
#include <QScreen>

#include <wayland-client.h>

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace lumora::test {

struct WaylandInputListeners {
    // Runs inside the roundtrip in get(), with the WaylandInput passed as data. The lambdas
    // capture nothing, as the C listener needs plain function pointers.
    static constexpr wl_registry_listener registry{
        [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
            auto* input = static_cast<WaylandInput*>(data);
            if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
                input->pointers_ = static_cast<zwlr_virtual_pointer_manager_v1*>(
                    wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
            } else if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0) {
                // A client may not bind a higher version than the compositor offers: an offer of 3
                // binds 3, an offer of 5 binds 4.
                input->fake_ = static_cast<org_kde_kwin_fake_input*>(
                    wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, std::min(version, 4u)));
            }
        },
        [](void*, wl_registry*, uint32_t) {},
    };
};

// The instance is made on the first call and owned by the static pointer, so callers must not
// delete it. A failure is kept too: later calls return null without trying again.
WaylandInput* WaylandInput::get()
{
    static std::unique_ptr<WaylandInput> input = [] {
        std::unique_ptr<WaylandInput> made(new WaylandInput);
        if (qEnvironmentVariable("LUMORA_TEST_COMPOSITOR") == QLatin1String("gnome")) {
            if (!made->startRemoteDesktop()) return std::unique_ptr<WaylandInput>();
            return made;
        }
        made->display_ = wl_display_connect(nullptr);
        if (!made->display_) return std::unique_ptr<WaylandInput>();
        made->registry_ = wl_display_get_registry(made->display_);
        wl_registry_add_listener(made->registry_, &WaylandInputListeners::registry, made.get());
        // The globals are announced only while events are dispatched; without this roundtrip
        // pointers_ and fake_ would not be filled in before the test below.
        wl_display_roundtrip(made->display_);
        if (made->pointers_) {
            made->pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(made->pointers_, nullptr);
            // This wtype does nothing but sleep, for 86400000 ms or 24 hours, which keeps its
            // virtual keyboard present between the short wtype runs of key(). The destructor kills
            // it.
            made->keyboard_.start(QStringLiteral("wtype"), {QStringLiteral("-s"), QStringLiteral("86400000")});
            made->keyboard_.waitForStarted();
        } else if (made->fake_) {
            // KWin ignores fake input from a client that has not authenticated, so this comes
            // before any motion, button or key.
            org_kde_kwin_fake_input_authenticate(made->fake_, "Lumora tests", "clicks and keys of the tests");
        } else {
            return std::unique_ptr<WaylandInput>();
        }
        made->sync();
        return made;
    }();
    return input.get();
}

WaylandInput::~WaylandInput()
{
    // Does nothing when wtype was never started. Below, the proxies go before the connection they
    // belong to, and the pointer before its manager.
    keyboard_.kill();
    keyboard_.waitForFinished();
    if (pointer_) zwlr_virtual_pointer_v1_destroy(pointer_);
    if (pointers_) zwlr_virtual_pointer_manager_v1_destroy(pointers_);
    if (fake_) org_kde_kwin_fake_input_destroy(fake_);
    if (registry_) wl_registry_destroy(registry_);
    if (display_) wl_display_disconnect(display_);
}

namespace {

// The service follows from the interface's prefix: "org.gnome.Mutter.RemoteDesktop.Session" goes
// to the RemoteDesktop service, everything else to ScreenCast. Blocks for up to 10 seconds; an
// error or timeout comes back as a message of another type than ReplyMessage, which callers have
// to check.
QDBusMessage callMutter(const QString& path, const QString& interface, const QString& method,
                        const QVariantList& arguments = {})
{
    const QString service = interface.startsWith("org.gnome.Mutter.RemoteDesktop") ? "org.gnome.Mutter.RemoteDesktop"
                                                                                    : "org.gnome.Mutter.ScreenCast";
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
}

// An error or a reply without arguments gives an empty path, which callers take as failure.
QString pathOf(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return qvariant_cast<QDBusObjectPath>(reply.arguments().front()).path();
}

}  // namespace

// The order matters: the remote session gives the id that ties the screen cast to it, and the cast
// gives one stream per monitor, which absolute pointer motion refers to. Only then is the session
// started. Any failed step gives false, and get() then returns null.
bool WaylandInput::startRemoteDesktop()
{
    const QString rd = "org.gnome.Mutter.RemoteDesktop";
    remoteSession_ = pathOf(callMutter("/org/gnome/Mutter/RemoteDesktop", rd, "CreateSession"));
    if (remoteSession_.isEmpty()) return false;
    // Built by hand because callMutter() would send the Properties interface to the ScreenCast
    // service. The value arrives wrapped in a D-Bus variant, hence the double unwrapping below.
    QDBusMessage get = QDBusMessage::createMethodCall(rd, remoteSession_, "org.freedesktop.DBus.Properties", "Get");
    get.setArguments({rd + ".Session", QStringLiteral("SessionId")});
    const QDBusMessage idReply = QDBusConnection::sessionBus().call(get, QDBus::Block, 10000);
    if (idReply.arguments().isEmpty()) return false;
    const QString sessionId = qvariant_cast<QDBusVariant>(idReply.arguments().front()).variant().toString();
    const QString cast = pathOf(callMutter("/org/gnome/Mutter/ScreenCast", "org.gnome.Mutter.ScreenCast",
                                           "CreateSession",
                                           {QVariantMap{{"remote-desktop-session-id", sessionId}}}));
    if (cast.isEmpty()) return false;
    // Virtual monitors are Meta-0, Meta-1… in the order of Qt's screens.
    const auto screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i) {
        const QString stream = pathOf(callMutter(cast, "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor",
                                                 {QStringLiteral("Meta-%1").arg(i), QVariantMap{}}));
        if (stream.isEmpty()) return false;
        // Geometry and stream are kept together so that moveTo() can find the stream for a point.
        streams_.append({screens[i]->geometry(), stream});
    }
    if (callMutter(remoteSession_, rd + ".Session", "Start").type() != QDBusMessage::ReplyMessage) return false;
    // The first key of a session is lost.
    return key("Shift_L", KEY_LEFTSHIFT);
}

// On the Wayland routes, returns once the compositor has processed all requests sent so far, and
// false if the connection failed. The D-Bus route has no display_ to ask, and its calls have
// already been answered.
bool WaylandInput::sync()
{
    if (!remoteSession_.isEmpty()) return true;
    return wl_display_roundtrip(display_) >= 0;
}

// Takes a point in Qt's global coordinates; each route wants it in another form.
bool WaylandInput::moveTo(QPoint at)
{
    if (!remoteSession_.isEmpty()) {
        for (const auto& [monitor, stream] : std::as_const(streams_)) {
            if (!monitor.contains(at)) continue;
            // Positions are relative to the stream's monitor: with a monitor at (1920, 0), the
            // point (2000, 50) is sent as (80, 50).
            const QPoint local = at - monitor.topLeft();
            return callMutter(remoteSession_, "org.gnome.Mutter.RemoteDesktop.Session", "NotifyPointerMotionAbsolute",
                              {stream, double(local.x()), double(local.y())})
                       .type() == QDBusMessage::ReplyMessage;
        }
        // The point lies on none of the recorded monitors.
        return false;
    }
    if (pointer_) {
        // Absolute positions are over the whole layout.
        QRect layout;
        for (const QScreen* screen : QGuiApplication::screens()) layout |= screen->geometry();
        // The position is counted from the layout's corner and sent with the layout's size as its
        // range. With a layout starting at x = -1280, x = 100 is sent as 1380; the unsigned
        // arguments could not carry a negative position. time_ is a made-up clock that moves on 10
        // ms with every event.
        zwlr_virtual_pointer_v1_motion_absolute(pointer_, time_ += 10, uint32_t(at.x() - layout.x()),
                                                uint32_t(at.y() - layout.y()), uint32_t(layout.width()),
                                                uint32_t(layout.height()));
        // Closes the group of pointer events; the compositor may hold them back until the frame
        // arrives.
        zwlr_virtual_pointer_v1_frame(pointer_);
    } else {
        org_kde_kwin_fake_input_pointer_motion_absolute(fake_, wl_fixed_from_int(at.x()), wl_fixed_from_int(at.y()));
    }
    return sync();
}

// Presses or releases the left button wherever the pointer is, so moveTo() comes first and each
// press needs its release.
bool WaylandInput::button(bool pressed)
{
    if (!remoteSession_.isEmpty()) {
        return callMutter(remoteSession_, "org.gnome.Mutter.RemoteDesktop.Session", "NotifyPointerButton",
                          {int(BTN_LEFT), pressed})
                   .type() == QDBusMessage::ReplyMessage;
    }
    if (pointer_) {
        zwlr_virtual_pointer_v1_button(pointer_, time_ += 10, BTN_LEFT,
                                       pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer_);
    } else {
        org_kde_kwin_fake_input_button(fake_, BTN_LEFT, pressed ? 1 : 0);
    }
    return sync();
}

// For (100, 50) the pointer goes to (96, 48), then to (100, 50), so there is motion onto the spot
// even if the pointer already rested there. The first step that fails ends the chain.
bool WaylandInput::click(QPoint at)
{
    // As a hand does: from near by onto the spot, then the button.
    return moveTo(at - QPoint(4, 2)) && moveTo(at) && button(true) && button(false);
}

// Both arguments must mean the same key: the D-Bus and KWin routes send only the evdev code, the
// wtype route only the name.
bool WaylandInput::key(const QString& name, uint32_t code)
{
    if (!remoteSession_.isEmpty()) {
        // Press, then release, each confirmed by its own reply.
        for (const bool pressed : {true, false}) {
            const QDBusMessage reply = callMutter(remoteSession_, "org.gnome.Mutter.RemoteDesktop.Session",
                                                  "NotifyKeyboardKeycode", {code, pressed});
            if (reply.type() != QDBusMessage::ReplyMessage) return false;
        }
        return true;
    }
    if (fake_) {
        org_kde_kwin_fake_input_keyboard_key(fake_, code, 1);
        org_kde_kwin_fake_input_keyboard_key(fake_, code, 0);
        return sync();
    }
    // wlroots takes keys from a virtual keyboard, which wants a keymap:
    // wtype brings one.
    return QProcess::execute(QStringLiteral("wtype"), {QStringLiteral("-k"), name}) == 0;
}

}  // namespace lumora::test
