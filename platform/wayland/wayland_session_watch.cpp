/*
 * Reports the session's end either by relaying a shared connection's loss or by reading a private
 * display socket until it fails, then emitting the failure text once.
 */
#include "platform/wayland/wayland_session_watch.h"

#include "platform/wayland/wayland_connection.h"

#include <QSocketNotifier>

#include <wayland-client.h>

namespace lumora {

WaylandSessionWatch::WaylandSessionWatch(const std::shared_ptr<WaylandConnection>& connection, QObject* parent)
    : SessionWatch(parent)
{
    connect(connection.get(), &WaylandConnection::lost, this, &SessionWatch::ended);
}

std::unique_ptr<WaylandSessionWatch> WaylandSessionWatch::listen()
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return nullptr;
    std::unique_ptr<WaylandSessionWatch> watch(new WaylandSessionWatch);
    watch->display_ = display;
    watch->notifier_ = new QSocketNotifier(wl_display_get_fd(display), QSocketNotifier::Read, watch.get());
    connect(watch->notifier_, &QSocketNotifier::activated, watch.get(), &WaylandSessionWatch::read);
    return watch;
}

WaylandSessionWatch::~WaylandSessionWatch()
{
    // Deleted before the disconnect closes the descriptor it watches; QObject's child cleanup
    // would come too late.
    delete notifier_;
    if (display_) wl_display_disconnect(display_);
}

void WaylandSessionWatch::read()
{
    // Readable: reading cannot block. Nothing was asked, so only the end
    // (or an error event) comes.
    bool alive = true;
    while (alive && wl_display_prepare_read(display_) != 0) alive = wl_display_dispatch_pending(display_) >= 0;
    // A successful prepare must be followed by this read; after a dispatch error none was
    // prepared, so it is skipped.
    if (alive) alive = wl_display_read_events(display_) >= 0 && wl_display_dispatch_pending(display_) >= 0;
    if (alive) return;
    // A closed socket stays readable, so an enabled notifier would keep firing and repeat the
    // signal.
    notifier_->setEnabled(false);
    emit ended(WaylandConnection::failure(display_));
}

}  // namespace lumora
