/*
 * Follows the current desktop number through a property of the root window. A property event
 * prompts a fresh read(), and spaceChanged() goes out only when the result differs from the cached
 * one, a vanished property included.
 */
#include "platform/x11/x11_workspace_watch.h"

#include "platform/x11/x11_connection.h"

namespace lumora {

X11WorkspaceWatch::X11WorkspaceWatch(std::shared_ptr<X11Connection> x11, QObject* parent)
    : WorkspaceWatch(parent), x11_(std::move(x11)), currentAtom_(x11_->atom("_NET_CURRENT_DESKTOP"))
{
    connect(x11_.get(), &X11Connection::event, this, [this](const xcb_generic_event_t* event) {
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return;
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (notify->window != x11_->root() || notify->atom != currentAtom_) return;
        // Window managers rewrite the property with the same value now and then.
        const auto now = read();
        if (now == current_) return;
        // Stored before the signal, so that slots calling current() get the new value.
        current_ = now;
        emit spaceChanged();
    });
    // Events are requested before the first read, so a switch in between is still noticed.
    x11_->selectInput(x11_->root(), XCB_EVENT_MASK_PROPERTY_CHANGE);
    current_ = read();
}

std::optional<int> X11WorkspaceWatch::read() const
{
    const auto values = x11_->cardinals(x11_->root(), currentAtom_);
    if (!values || values->isEmpty()) return std::nullopt;
    return static_cast<int>(values->front());
}

}  // namespace lumora
