#include "platform/x11_full_screen_watch.h"

#include "platform/x11_connection.h"

#include <cstdlib>

namespace lumora {

X11FullScreenWatch::X11FullScreenWatch(std::shared_ptr<X11Connection> x11, QObject* parent)
    : FullScreenWatch(parent),
      x11_(std::move(x11)),
      activeAtom_(x11_->atom("_NET_ACTIVE_WINDOW")),
      stateAtom_(x11_->atom("_NET_WM_STATE")),
      fullScreenAtom_(x11_->atom("_NET_WM_STATE_FULLSCREEN"))
{
    connect(x11_.get(), &X11Connection::event, this, &X11FullScreenWatch::handle);
    x11_->selectInput(x11_->root(), XCB_EVENT_MASK_PROPERTY_CHANGE);
    update();
}

void X11FullScreenWatch::handle(const xcb_generic_event_t* event)
{
    switch (event->response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if ((notify->window == x11_->root() && notify->atom == activeAtom_) ||
            (notify->window == active_ && notify->atom == stateAtom_)) {
            update();
        }
        break;
    }
    // A window manager may leave _NET_ACTIVE_WINDOW naming a window that
    // was closed (openbox does when no other window can take the focus),
    // and a destroyed window sends no property change: its own end is the
    // only news.
    case XCB_UNMAP_NOTIFY:
        if (reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window == active_) update();
        break;
    case XCB_MAP_NOTIFY:
        if (reinterpret_cast<const xcb_map_notify_event_t*>(event)->window == active_) update();
        break;
    case XCB_DESTROY_NOTIFY:
        if (reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == active_) update();
        break;
    default:
        break;
    }
}

bool X11FullScreenWatch::isShown(xcb_window_t window)
{
    if (window == XCB_WINDOW_NONE) return false;
    auto cookie = xcb_get_window_attributes(x11_->get(), window);
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(x11_->get(), cookie, nullptr);
    x11_->scheduleDispatch();
    if (!reply) return false;
    const bool mapped = reply->map_state != XCB_MAP_STATE_UNMAPPED;
    std::free(reply);
    return mapped;
}

void X11FullScreenWatch::update()
{
    // Asked afresh every time, never taken from the last answer: a failed
    // read means the window is gone, and a gone window is not in full screen.
    const auto active = x11_->cardinals(x11_->root(), activeAtom_);
    active_ = (active && !active->isEmpty()) ? active->front() : xcb_window_t(XCB_WINDOW_NONE);
    // Selected before reading, so a change after the reads still reaches
    // us; selected again on every update because a closed window's id can
    // come back as a new window. The mask stays on windows that were active
    // before; their events are ignored above, and it dies with them.
    if (active_ != XCB_WINDOW_NONE) {
        x11_->selectInput(active_, XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    }
    bool fullScreen = false;
    if (isShown(active_)) {
        if (const auto states = x11_->cardinals(active_, stateAtom_)) fullScreen = states->contains(fullScreenAtom_);
    }
    if (fullScreen == fullScreen_) return;
    fullScreen_ = fullScreen;
    emit changed(fullScreen_);
}

}  // namespace lumora
