/*
 * Tells whether a full-screen window is showing on the current workspace. The constructor selects
 * events on the root, then reads the current desktop and the client list; after that each event
 * updates one cached fact in clients_ or currentDesktop_, and decide() derives the answer from the
 * cache alone. Events that touch none of these facts return early and skip decide().
 */
#include "platform/x11/x11_full_screen_watch.h"

#include "platform/x11/xcb_reply.h"

#include "platform/x11/x11_connection.h"

#include <cstdlib>

namespace lumora {

namespace {

// The value _NET_WM_DESKTOP holds for a window that is on all desktops.
constexpr uint32_t kAllDesktops = 0xFFFFFFFF;

}  // namespace

X11FullScreenWatch::X11FullScreenWatch(std::shared_ptr<X11Connection> x11, QObject* parent)
    : FullScreenWatch(parent),
      x11_(std::move(x11)),
      clientListAtom_(x11_->atom("_NET_CLIENT_LIST")),
      currentDesktopAtom_(x11_->atom("_NET_CURRENT_DESKTOP")),
      desktopAtom_(x11_->atom("_NET_WM_DESKTOP")),
      stateAtom_(x11_->atom("_NET_WM_STATE")),
      fullScreenAtom_(x11_->atom("_NET_WM_STATE_FULLSCREEN")),
      hiddenAtom_(x11_->atom("_NET_WM_STATE_HIDDEN"))
{
    connect(x11_.get(), &X11Connection::event, this, &X11FullScreenWatch::handle);
    x11_->selectInput(x11_->root(), XCB_EVENT_MASK_PROPERTY_CHANGE);
    readCurrentDesktop();
    readClients();
    // An owner can't have connected to changed() yet, so it has to read isFullScreen() once after
    // construction.
    decide();
}

void X11FullScreenWatch::handle(const xcb_generic_event_t* event)
{
    switch (event->response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (notify->window == x11_->root()) {
            if (notify->atom == clientListAtom_) {
                readClients();
            } else if (notify->atom == currentDesktopAtom_) {
                readCurrentDesktop();
            } else {
                return;
            }
        } else if (auto it = clients_.find(notify->window); it != clients_.end()) {
            if (notify->atom == stateAtom_) {
                readState(notify->window, *it);
            } else if (notify->atom == desktopAtom_) {
                readDesktop(notify->window, *it);
            } else {
                return;
            }
        } else {
            return;
        }
        break;
    }
    // A window that is closed may stay in the client list a moment (or, with
    // some window managers, until another one changes it): its own end is
    // the first news.
    case XCB_UNMAP_NOTIFY: {
        const auto* notify = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
        // The same unmapping can be reported through the parent as well, if substructure events
        // are selected there on this shared connection. Only the report made on the window itself
        // counts.
        if (notify->event != notify->window) return;
        auto it = clients_.find(notify->window);
        if (it == clients_.end()) return;
        it->mapped = false;
        break;
    }
    case XCB_MAP_NOTIFY: {
        const auto* notify = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        if (notify->event != notify->window) return;
        auto it = clients_.find(notify->window);
        if (it == clients_.end()) return;
        it->mapped = true;
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* notify = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        // If the client list still names the window at the next readClients(), it is added again,
        // but readMapped() then gets no attributes and leaves it unmapped, so it can't count as
        // full screen.
        if (notify->event != notify->window || !clients_.remove(notify->window)) return;
        break;
    }
    default:
        return;
    }
    decide();
}

void X11FullScreenWatch::readClients()
{
    const QVector<uint32_t> list = x11_->cardinals(x11_->root(), clientListAtom_).value_or(QVector<uint32_t>{});
    for (auto it = clients_.begin(); it != clients_.end();) {
        // Entries of vanished windows must go: an id reused by a new window would otherwise be
        // skipped below and keep the old window's state.
        it = list.contains(it.key()) ? std::next(it) : clients_.erase(it);
    }
    for (uint32_t window : list) {
        if (clients_.contains(window)) continue;
        // Selected before reading, so a change after the reads still reaches us.
        x11_->selectInput(window, XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
        Client client;
        readMapped(window, client);
        readState(window, client);
        readDesktop(window, client);
        clients_.insert(window, client);
    }
}

void X11FullScreenWatch::readState(xcb_window_t window, Client& client)
{
    const QVector<uint32_t> states = x11_->cardinals(window, stateAtom_).value_or(QVector<uint32_t>{});
    // Both flags are set from one read, so a missing property clears both.
    client.fullScreen = states.contains(fullScreenAtom_);
    client.hidden = states.contains(hiddenAtom_);
}

void X11FullScreenWatch::readDesktop(xcb_window_t window, Client& client)
{
    const auto desktop = x11_->cardinals(window, desktopAtom_);
    // None is kept apart from 0, which is a real desktop; decide() lets a window without a desktop
    // count as being here.
    client.desktop = (desktop && !desktop->isEmpty()) ? std::optional<uint32_t>(desktop->front()) : std::nullopt;
}

void X11FullScreenWatch::readMapped(xcb_window_t window, Client& client)
{
    // A window that is mapped inside an unmapped parent is reported as unviewable, not unmapped,
    // and counts as mapped here.
    const XcbReply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(x11_->get(), xcb_get_window_attributes(x11_->get(), window), nullptr));
    x11_->scheduleDispatch();
    // A window that is already gone is not shown.
    client.mapped = reply && reply->map_state != XCB_MAP_STATE_UNMAPPED;
}

void X11FullScreenWatch::readCurrentDesktop()
{
    const auto current = x11_->cardinals(x11_->root(), currentDesktopAtom_);
    // Without a current desktop the workspace test in decide() passes for every window.
    currentDesktop_ = (current && !current->isEmpty()) ? std::optional<uint32_t>(current->front()) : std::nullopt;
}

void X11FullScreenWatch::decide()
{
    bool fullScreen = false;
    for (const Client& client : std::as_const(clients_)) {
        // Window managers unmap the windows of other workspaces, but not all
        // of them (compositing ones keep them mapped for previews).
        const bool here = !client.desktop || !currentDesktop_ || *client.desktop == kAllDesktops ||
                          *client.desktop == *currentDesktop_;
        // All four must hold: a mapped full-screen window on desktop 1 doesn't count while desktop
        // 0 is current, nor does a minimised one.
        if (client.mapped && client.fullScreen && !client.hidden && here) {
            fullScreen = true;
            break;
        }
    }
    if (fullScreen == fullScreen_) return;
    // Set before the signal, so a slot that calls isFullScreen() reads the new value.
    fullScreen_ = fullScreen;
    emit changed(fullScreen_);
}

}  // namespace lumora
