/*
 * Reduces the window list's change signal to one full-screen flag: the constructor takes the
 * starting state without emitting, and later signals are passed on only when the flag flips.
 */
#include "platform/wayland/wayland_full_screen_watch.h"

#include "platform/wayland/wayland_toplevels.h"

namespace lumora {

WaylandFullScreenWatch::WaylandFullScreenWatch(std::shared_ptr<WaylandToplevels> toplevels, QObject* parent)
    : FullScreenWatch(parent), toplevels_(std::move(toplevels)), fullScreen_(toplevels_->anyFullScreen())
{
    connect(toplevels_.get(), &WaylandToplevels::changed, this, [this] {
        const bool now = toplevels_->anyFullScreen();
        if (now == fullScreen_) return;
        fullScreen_ = now;
        emit changed(now);
    });
}

}  // namespace lumora
