/*
 * Reports whether some client owns the compositing manager selection of one X screen. The
 * constructor subscribes to XFixes selection events, or starts a timer where the extension is
 * absent. Both only trigger update(), which asks the server for the owner and emits changed() when
 * the answer differs from present_.
 */
#include "platform/x11_compositor_watch.h"

#include "platform/x11_connection.h"

#include <xcb/xfixes.h>

#include <QByteArray>
#include <QTimer>

#include <cstdlib>

namespace lumora {

X11CompositorWatch::X11CompositorWatch(std::shared_ptr<X11Connection> x11, QObject* parent)
    : CompositorWatch(parent),
      x11_(std::move(x11)),
      selection_(x11_->atom(("_NET_WM_CM_S" + QByteArray::number(x11_->screenNumber())).constData()))
{
    xcb_connection_t* c = x11_->get();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (extension && extension->present) {
        // XFixes answers nothing until the client has said which version it speaks.
        std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
        xfixesEvent_ = extension->first_event;
        xcb_xfixes_select_selection_input(c, x11_->root(), selection_,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        x11_->flush();
        connect(x11_.get(), &X11Connection::event, this, [this](const xcb_generic_event_t* event) {
            // The top bit only marks events sent by another client, so it is masked off.
            if ((event->response_type & 0x7f) != xfixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) return;
            const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
            if (notify->selection == selection_) update();
        });
    } else {
        // Without XFixes nothing announces a new owner: ask now and then (ms).
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, &X11CompositorWatch::update);
        poll->start(5000);
    }
    // Asked after subscribing, so no change slips in between. Creators cannot have connected to
    // changed() yet and must read isPresent() for the first value.
    update();
}

void X11CompositorWatch::update()
{
    xcb_connection_t* c = x11_->get();
    auto* reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection_), nullptr);
    // A failed request gives a null reply and counts as no compositor.
    const bool present = reply && reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    // Waiting for a reply can move events from the socket into xcb's queue, where no further
    // socket activity would announce them.
    x11_->scheduleDispatch();
    if (present == present_) return;
    present_ = present;
    emit changed(present_);
}

}  // namespace lumora
