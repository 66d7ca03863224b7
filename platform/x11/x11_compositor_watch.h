#pragma once

#include "platform/compositor_watch.h"
#include "platform/x11/x11_selection_watch.h"

#include <memory>

namespace lumora {

class X11Connection;

// The owner of _NET_WM_CM_S<screen>.
class X11CompositorWatch final : public CompositorWatch {
public:
    explicit X11CompositorWatch(std::shared_ptr<X11Connection> x11, QObject* parent = nullptr);
    bool isPresent() const override { return selection_.owned(); }

private:
    X11SelectionWatch selection_;
};

}  // namespace lumora
