/*
 * Declares a workspace watch that answers current() from a cached value, so asking costs no round
 * trip to the X server.
 */
#pragma once

#include "platform/workspace_watch.h"

#include <xcb/xcb.h>

#include <memory>

namespace lumora {

class X11Connection;

class X11WorkspaceWatch final : public WorkspaceWatch {
public:
    explicit X11WorkspaceWatch(std::shared_ptr<X11Connection> x11, QObject* parent = nullptr);
    std::optional<int> current() const override { return current_; }

private:
    std::optional<int> read() const;

    std::shared_ptr<X11Connection> x11_;
    xcb_atom_t currentAtom_;
    // Empty when the property is missing or holds no value.
    std::optional<int> current_;
};

}  // namespace lumora
