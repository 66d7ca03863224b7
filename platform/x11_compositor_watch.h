#pragma once

#include "platform/compositor_watch.h"

#include <xcb/xcb.h>

#include <memory>

namespace lumora {

class X11Connection;

// The owner of _NET_WM_CM_S<screen>, followed through XFixes selection
// events (a compositor that crashes gives up the selection as well).
class X11CompositorWatch final : public CompositorWatch {
public:
    explicit X11CompositorWatch(std::shared_ptr<X11Connection> x11, QObject* parent = nullptr);
    bool isPresent() const override { return present_; }

private:
    void update();

    std::shared_ptr<X11Connection> x11_;
    xcb_atom_t selection_;
    uint8_t xfixesEvent_ = 0;  // first event code of XFixes; 0 without it
    bool present_ = false;
};

}  // namespace lumora
