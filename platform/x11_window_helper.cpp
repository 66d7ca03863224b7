/*
 * Sets window manager hints and the input shape of Qt windows. A hint for a visible window is sent
 * as a request to the window manager, while a hidden window gets the property written directly.
 * Atoms, the root and property reads come through x11_; every write goes out on qt_.
 */
#include "platform/x11_window_helper.h"

#include "platform/x11_connection.h"

#include <xcb/shape.h>

#include <QWindow>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace lumora {

namespace {

constexpr uint32_t kNetWmStateAdd = 1;
constexpr uint32_t kAllDesktops = 0xFFFFFFFF;

}  // namespace

// The raw connection is borrowed and never closed here, so it must stay valid while the methods
// are in use.
X11WindowHelper::X11WindowHelper(std::shared_ptr<X11Connection> x11, xcb_connection_t* qtConnection)
    : x11_(std::move(x11)), qt_(qtConnection)
{
}

// Only queues the message; the caller flushes.
void X11WindowHelper::sendToWindowManager(xcb_window_t window, xcb_atom_t type, const uint32_t (&data)[5])
{
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    std::memcpy(message.data.data32, data, sizeof data);
    // Sent to the root with the substructure masks, which is where a window manager listens;
    // message.window names the window that is meant.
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
        // The write below replaces the whole list, so existing atoms are kept and only missing
        // ones added. Without a readable property the list starts empty.
        for (xcb_atom_t atom : {taskbar, pager}) {
            if (!atoms.contains(atom)) atoms.append(atom);
        }
        xcb_change_property(qt_, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                            static_cast<uint32_t>(atoms.size()), atoms.constData());
    }
    xcb_flush(qt_);
}

void X11WindowHelper::showOnAllDesktops(QWindow& window)
{
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t desktop = x11_->atom("_NET_WM_DESKTOP");
    if (window.isVisible()) {
        // The 1 marks the request as coming from a normal application.
        sendToWindowManager(id, desktop, {kAllDesktops, 1, 0, 0, 0});
    } else {
        xcb_change_property(qt_, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &kAllDesktops);
    }
    xcb_flush(qt_);
}

// An empty region sets an empty input shape, so the pointer passes through the whole window;
// clearInputRegion() is what undoes it.
void X11WindowHelper::setInputRegion(QWindow& window, const QRegion& region)
{
    const auto id = static_cast<xcb_window_t>(window.winId());
    const qreal scale = window.devicePixelRatio();
    std::vector<xcb_rectangle_t> rectangles;
    for (const QRect& r : region) {
        // Round outwards so a clickable spot never loses its edge pixels.
        const int left = qFloor(r.left() * scale), top = qFloor(r.top() * scale);
        // QRect::right() is the last column inside, hence the + 1. At scale 1.5, x = 3 with width
        // 5 spans 4.5 to 12 and becomes left 4, width 8.
        const int right = qCeil((r.right() + 1) * scale), bottom = qCeil((r.bottom() + 1) * scale);
        rectangles.push_back({static_cast<int16_t>(left), static_cast<int16_t>(top),
                              static_cast<uint16_t>(right - left), static_cast<uint16_t>(bottom - top)});
    }
    // Rounding outwards can make neighbours overlap, so no ordering is promised.
    xcb_shape_rectangles(qt_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0,
                         static_cast<uint32_t>(rectangles.size()), rectangles.data());
    xcb_flush(qt_);
}

void X11WindowHelper::clearInputRegion(QWindow& window)
{
    const auto id = static_cast<xcb_window_t>(window.winId());
    // No mask removes the input shape, and the whole window takes input again.
    xcb_shape_mask(qt_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, id, 0, 0, XCB_PIXMAP_NONE);
    xcb_flush(qt_);
}

}  // namespace lumora
