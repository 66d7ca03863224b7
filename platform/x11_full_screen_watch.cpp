#include "platform/x11_full_screen_watch.h"

#include "platform/x11_connection.h"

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
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return;
    const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    if ((notify->window == x11_->root() && notify->atom == activeAtom_) ||
        (notify->window == active_ && notify->atom == stateAtom_)) {
        update();
    }
}

void X11FullScreenWatch::update()
{
    const auto active = x11_->cardinals(x11_->root(), activeAtom_);
    const xcb_window_t window = (active && !active->isEmpty()) ? active->front() : xcb_window_t(XCB_WINDOW_NONE);
    if (window != active_) {
        active_ = window;
        // The mask stays on windows that were active before; their state
        // changes are ignored above, and it dies with them.
        if (active_ != XCB_WINDOW_NONE) x11_->selectInput(active_, XCB_EVENT_MASK_PROPERTY_CHANGE);
    }
    bool fullScreen = false;
    if (const auto states = x11_->cardinals(active_, stateAtom_)) {
        fullScreen = states->contains(fullScreenAtom_);
    }
    if (fullScreen == fullScreen_) return;
    fullScreen_ = fullScreen;
    emit changed(fullScreen_);
}

}  // namespace lumora
