#include "platform/x11/x11_window_helper.h"

#include "platform/x11/xcb_reply.h"

#include "platform/x11/x11_connection.h"

#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace lumora {

namespace {

constexpr uint32_t kNetWmStateAdd = 1;

// The launch's startup id. Under XWayland a launcher may give only the
// activation token; GNOME's are one namespace with its startup ids (GIO
// sets both variables to the same value).
QByteArray startupId(const LaunchTokens& launch)
{
    return launch.startupId.isEmpty() ? launch.activationToken : launch.startupId;
}

// A value of a startup-notification message: quoted, with backslashes
// before quotes and backslashes, where it holds a space or either.
QByteArray quoted(const QByteArray& value)
{
    if (!value.contains(' ') && !value.contains('"') && !value.contains('\\')) return value;
    QByteArray escaped = value;
    escaped.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + escaped + '"';
}

}  // namespace

X11WindowHelper::X11WindowHelper(std::shared_ptr<X11Connection> x11, xcb_connection_t* qtConnection)
    : x11_(std::move(x11)), qt_(qtConnection)
{
}

void X11WindowHelper::sendToWindowManager(xcb_window_t window, xcb_atom_t type, const uint32_t (&data)[5])
{
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    std::memcpy(message.data.data32, data, sizeof data);
    xcb_send_event(qt_, 0, x11_->root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
}

void X11WindowHelper::skipTaskbarAndPager(QWindow& window)
{
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t state = x11_->atom("_NET_WM_STATE");
    const xcb_atom_t taskbar = x11_->atom("_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t pager = x11_->atom("_NET_WM_STATE_SKIP_PAGER");
    if (window.isVisible()) {
        // A mapped window's state belongs to the window manager: ask it.
        sendToWindowManager(id, state, {kNetWmStateAdd, taskbar, pager, 1, 0});
    } else {
        // Before mapping the property is ours; Qt keeps atoms it does not know.
        QVector<uint32_t> atoms = x11_->cardinals(id, state).value_or(QVector<uint32_t>{});
        for (xcb_atom_t atom : {taskbar, pager}) {
            if (!atoms.contains(atom)) atoms.append(atom);
        }
        xcb_change_property(qt_, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                            static_cast<uint32_t>(atoms.size()), atoms.constData());
    }
    xcb_flush(qt_);
}

void X11WindowHelper::fixInPlace(QWindow& window)
{
    // Motif hints: the functions the window manager may offer (close alone)
    // and no decorations. Window managers that keep minimising anyway
    // (openbox does) are met by the owner: a minimised round ends.
    constexpr uint32_t kFunctions = 1, kDecorations = 2, kClose = 32;
    const uint32_t hints[5] = {kFunctions | kDecorations, kClose, 0, 0, 0};
    const xcb_atom_t motif = x11_->atom("_MOTIF_WM_HINTS");
    xcb_change_property(qt_, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), motif, motif, 32, 5,
                        hints);
    xcb_flush(qt_);
}

void X11WindowHelper::fixSize(QWindow& window)
{
    // Qt's own Motif hints always offer resizing, and leave minimising and
    // maximising to the window manager's defaults.
    constexpr uint32_t kFunctions = 1, kDecorations = 2;
    constexpr uint32_t kMove = 4, kClose = 32;
    constexpr uint32_t kBorder = 2, kTitle = 8, kMenu = 16;
    const uint32_t hints[5] = {kFunctions | kDecorations, kMove | kClose, kBorder | kTitle | kMenu, 0, 0};
    const xcb_atom_t motif = x11_->atom("_MOTIF_WM_HINTS");
    xcb_change_property(qt_, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), motif, motif, 32, 5,
                        hints);
    xcb_flush(qt_);
}

void X11WindowHelper::activate(QWindow& window)
{
    const auto id = static_cast<xcb_window_t>(window.winId());
    // Qt's own requests for the window first (it may just have made a
    // window for the user time, and written its older time there).
    XcbReply<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(qt_, xcb_get_input_focus(qt_), nullptr));
    const xcb_timestamp_t now = x11_->serverTime();
    // Qt may keep the user time on a window of its own.
    xcb_window_t timeWindow = id;
    if (const auto named = x11_->cardinals(id, x11_->atom("_NET_WM_USER_TIME_WINDOW")); named && !named->isEmpty()) {
        timeWindow = named->front();
    }
    xcb_change_property(qt_, XCB_PROP_MODE_REPLACE, timeWindow, x11_->atom("_NET_WM_USER_TIME"), XCB_ATOM_CARDINAL,
                        32, 1, &now);
    const auto active = x11_->cardinals(x11_->root(), x11_->atom("_NET_ACTIVE_WINDOW"));
    const uint32_t current = (active && !active->isEmpty()) ? active->front() : 0;
    constexpr uint32_t kFromPager = 2;
    sendToWindowManager(id, x11_->atom("_NET_ACTIVE_WINDOW"), {kFromPager, now, current, 0, 0});
    xcb_flush(qt_);
}

bool X11WindowHelper::hasInputFocus(QWindow& window)
{
    xcb_connection_t* c = x11_->get();
    const XcbReply<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    x11_->scheduleDispatch();
    return reply && reply->focus == static_cast<xcb_window_t>(window.winId());
}

void X11WindowHelper::focus(QWindow& window)
{
    // On Qt's connection, so it follows the window's mapping (an unmapped
    // window cannot take the focus). When the window goes, the focus falls
    // to the root and the window manager gives it to a window of its choice.
    xcb_set_input_focus(qt_, XCB_INPUT_FOCUS_POINTER_ROOT, static_cast<xcb_window_t>(window.winId()),
                        x11_->serverTime());
    xcb_flush(qt_);
}

// Qt's xcb platform (6.4) knows only the startup id of its own start
// (DESKTOP_STARTUP_ID, or one given through its private native interface),
// ends it with the first window it shows and names it on none; the launches
// a running Lumora answers come over its socket, so it does both here.
void X11WindowHelper::prepareLaunched(QWindow& window, const LaunchTokens& launch)
{
    const QByteArray id = startupId(launch);
    if (id.isEmpty()) return;
    xcb_change_property(qt_, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()),
                        x11_->atom("_NET_STARTUP_ID"), x11_->atom("UTF8_STRING"), 8, uint32_t(id.size()),
                        id.constData());
    xcb_flush(qt_);
}

void X11WindowHelper::activateLaunched(QWindow& window, const LaunchTokens& launch)
{
    window.requestActivate();
    endLaunch(launch);
}

void X11WindowHelper::endLaunch(const LaunchTokens& launch)
{
    const QByteArray id = startupId(launch);
    if (!id.isEmpty()) sendStartupMessage("remove: ID=" + quoted(id));
}

void X11WindowHelper::sendStartupMessage(const QByteArray& message)
{
    // On Qt's connection, after the window's mapping; the protocol's pieces
    // carry the message and its closing NUL.
    const QByteArray bytes = message + '\0';
    const xcb_atom_t begin = x11_->atom("_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = x11_->atom("_NET_STARTUP_INFO");
    for (qsizetype sent = 0; sent < bytes.size(); sent += 20) {
        xcb_client_message_event_t piece;
        std::memset(&piece, 0, sizeof piece);
        piece.response_type = XCB_CLIENT_MESSAGE;
        piece.format = 8;
        piece.window = x11_->root();
        piece.type = sent == 0 ? begin : more;
        std::memcpy(piece.data.data8, bytes.constData() + sent, size_t(std::min<qsizetype>(20, bytes.size() - sent)));
        xcb_send_event(qt_, 0, x11_->root(), XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&piece));
    }
    xcb_flush(qt_);
}

xcb_window_t X11WindowHelper::topLevel(xcb_window_t window)
{
    xcb_connection_t* c = x11_->get();
    // Frames nest a few levels at most; the bound ends a strange tree.
    for (int depth = 0; depth < 16; ++depth) {
        const XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree) break;
        const xcb_window_t parent = tree->parent;
        if (parent == x11_->root() || parent == XCB_WINDOW_NONE) break;
        window = parent;
    }
    x11_->scheduleDispatch();
    return window;
}

void X11WindowHelper::stackBelow(QWindow& window, QWindow& above)
{
    const xcb_window_t sibling = topLevel(static_cast<xcb_window_t>(above.winId()));
    const uint32_t values[] = {sibling, XCB_STACK_MODE_BELOW};
    xcb_configure_window(qt_, static_cast<xcb_window_t>(window.winId()),
                         XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    xcb_flush(qt_);
}

}  // namespace lumora
