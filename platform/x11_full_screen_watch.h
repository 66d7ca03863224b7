#pragma once

#include "platform/full_screen_watch.h"

#include <xcb/xcb.h>

#include <memory>

namespace lumora {

class X11Connection;

// Follows _NET_ACTIVE_WINDOW on the root and _NET_WM_STATE on the active
// window; an active window that was unmapped or destroyed is not in full
// screen, whatever the root still says.
class X11FullScreenWatch final : public FullScreenWatch {
public:
    explicit X11FullScreenWatch(std::shared_ptr<X11Connection> x11, QObject* parent = nullptr);
    bool isFullScreen() const override { return fullScreen_; }

private:
    void handle(const xcb_generic_event_t* event);
    void update();
    // Whether `window` exists and is mapped; false when it is gone.
    bool isShown(xcb_window_t window);

    std::shared_ptr<X11Connection> x11_;
    xcb_atom_t activeAtom_;
    xcb_atom_t stateAtom_;
    xcb_atom_t fullScreenAtom_;
    xcb_window_t active_ = XCB_WINDOW_NONE;
    bool fullScreen_ = false;
};

}  // namespace lumora
