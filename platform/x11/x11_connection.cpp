#include "platform/x11/x11_connection.h"

#include "platform/x11/xcb_reply.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cstdlib>
#include <cstring>

namespace lumora {

std::shared_ptr<X11Connection> X11Connection::open(const char* display)
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(display, &screenNumber);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection) xcb_disconnect(connection);
        return nullptr;
    }
    std::shared_ptr<X11Connection> result(new X11Connection(connection, screenNumber));
    if (!result->screen_) return nullptr;
    return result;
}

X11Connection::X11Connection(xcb_connection_t* connection, int screenNumber)
    : connection_(connection), screenNumber_(screenNumber)
{
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; it.rem > 0; xcb_screen_next(&it), ++i) {
        if (i == screenNumber_) {
            screen_ = it.data;
            break;
        }
    }
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &X11Connection::dispatch);
}

X11Connection::~X11Connection()
{
    for (xcb_generic_event_t* e : std::as_const(held_)) std::free(e);
    delete notifier_;
    xcb_disconnect(connection_);
}

xcb_atom_t X11Connection::atom(const char* name)
{
    const QByteArray key(name);
    if (auto found = atoms_.constFind(key); found != atoms_.constEnd()) return found.value();
    auto cookie = xcb_intern_atom(connection_, 0, static_cast<uint16_t>(key.size()), name);
    const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookie, nullptr));
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    if (atom != XCB_ATOM_NONE) atoms_.insert(key, atom);
    scheduleDispatch();
    return atom;
}

std::optional<QVector<uint32_t>> X11Connection::cardinals(xcb_window_t window, xcb_atom_t property)
{
    if (window == XCB_WINDOW_NONE || property == XCB_ATOM_NONE) return std::nullopt;
    // 4096 items are far more than any EWMH property we read holds.
    auto cookie = xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096);
    const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection_, cookie, nullptr));
    scheduleDispatch();
    if (!reply) return std::nullopt;
    std::optional<QVector<uint32_t>> result;
    if (reply->type != XCB_ATOM_NONE && reply->format == 32) {
        const int count = xcb_get_property_value_length(reply.get()) / 4;
        // An empty vector has no storage: memcpy must not be handed its null pointer.
        QVector<uint32_t> values(count);
        if (count > 0) {
            std::memcpy(values.data(), xcb_get_property_value(reply.get()), static_cast<std::size_t>(count) * 4);
        }
        result = std::move(values);
    }
    return result;
}

void X11Connection::selectInput(xcb_window_t window, uint32_t mask)
{
    auto cookie = xcb_get_window_attributes(connection_, window);
    const XcbReply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(connection_, cookie, nullptr));
    if (!reply) return;
    const uint32_t events = reply->your_event_mask | mask;
    scheduleDispatch();
    xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &events);
    xcb_flush(connection_);
}

void X11Connection::scheduleDispatch()
{
    // Events read while waiting for a reply sit in xcb's queue, where the
    // socket notifier cannot see them. Handle them from the event loop, not
    // from inside the caller's handler.
    if (dispatchQueued_) return;
    dispatchQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        dispatchQueued_ = false;
        dispatch();
    });
}

xcb_timestamp_t X11Connection::serverTime()
{
    const xcb_atom_t stamp = atom("_LUMORA_TIME");
    if (clock_ == XCB_WINDOW_NONE) {
        clock_ = xcb_generate_id(connection_);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, clock_, root(), -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    }
    // Appending nothing changes nothing but still reports the time.
    xcb_change_property(connection_, XCB_PROP_MODE_APPEND, clock_, stamp, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection_);
    while (XcbReply<xcb_generic_event_t> e{xcb_wait_for_event(connection_)}) {
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(e.get());
        if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && notify->window == clock_ && notify->atom == stamp) {
            scheduleDispatch();
            return notify->time;
        }
        held_.append(e.release());
    }
    // The server went away.
    return XCB_CURRENT_TIME;
}

void X11Connection::dispatch()
{
    if (xcb_connection_has_error(connection_)) {
        // The server went away; stop listening instead of spinning.
        notifier_->setEnabled(false);
        return;
    }
    while (!held_.isEmpty()) {
        const XcbReply<xcb_generic_event_t> e(held_.takeFirst());
        emit event(e.get());
    }
    while (const XcbReply<xcb_generic_event_t> e{xcb_poll_for_event(connection_)}) emit event(e.get());
}

}  // namespace lumora
