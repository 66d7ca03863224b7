/*
 * Tracks whether one X selection has an owner and reports when that answer flips. The constructor
 * picks a trigger, XFixes events arriving through X11Connection::event or else a five-second
 * timer, and both lead to update(). That asks the server for the owner and compares the result
 * with the stored one, so an event only prompts a query and is not itself the answer.
 */
#include "platform/x11/x11_selection_watch.h"

#include "platform/x11/xcb_reply.h"

#include "platform/x11/x11_connection.h"

#include <xcb/xfixes.h>

#include <QTimer>

#include <cstdlib>

namespace lumora {

X11SelectionWatch::X11SelectionWatch(std::shared_ptr<X11Connection> x11, const QByteArray& selection, QObject* parent)
    : QObject(parent), x11_(std::move(x11)), selection_(x11_->atom(selection.constData()))
{
    xcb_connection_t* c = x11_->get();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (extension && extension->present) {
        // XFixes answers nothing until the client has said which version it speaks.
        XcbReply<xcb_xfixes_query_version_reply_t>(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
        xfixesEvent_ = extension->first_event;
        xcb_xfixes_select_selection_input(c, x11_->root(), selection_,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        x11_->flush();
        connect(x11_.get(), &X11Connection::event, this, [this](const xcb_generic_event_t* event) {
            // The top bit marks events sent by another client with SendEvent; it is masked off to
            // leave the plain code.
            if ((event->response_type & 0x7f) != xfixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) return;
            const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
            if (notify->selection == selection_) update();
        });
    } else {
        // Without XFixes nothing announces a new owner (ms).
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, &X11SelectionWatch::update);
        poll->start(5000);
    }
    // Asked after subscribing, so a change in between still brings an event. No one can be
    // connected to changed() yet: creators read owned() for the first answer.
    update();
}

void X11SelectionWatch::update()
{
    xcb_connection_t* c = x11_->get();
    const XcbReply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection_), nullptr));
    // A failed query counts as no owner.
    const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
    // While waiting for the reply xcb may read events into its own queue, leaving nothing on the
    // socket to announce them.
    x11_->scheduleDispatch();
    if (owned == owned_) return;
    owned_ = owned;
    emit changed(owned_);
}

}  // namespace lumora
