#pragma once

#include "platform/window_helper.h"

namespace lumora {

// Lumora's windows as native Wayland windows of Qt's platform. Only the
// activation has something to do: the compositor places, stacks and
// decorates windows itself, and nothing of ours is unmanaged there.
class WaylandWindowHelper final : public WindowHelper {
public:
    void skipTaskbarAndPager(QWindow&) override {}
    void fixInPlace(QWindow&) override {}
    void activate(QWindow&) override {}
    bool hasInputFocus(QWindow&) override { return false; }
    void focus(QWindow&) override {}
    void prepareLaunched(QWindow&, const LaunchTokens&) override {}
    // Hands the token to xdg_activation_v1 through Qt's own connection, as
    // soon as the surface is mapped: compositors pass over the activation
    // of a surface they have not mapped yet (sway does).
    void activateLaunched(QWindow& window, const LaunchTokens& launch) override;
    void endLaunch(const LaunchTokens&) override {}
    void stackBelow(QWindow&, QWindow&) override {}
};

}  // namespace lumora
