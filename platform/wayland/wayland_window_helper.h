#pragma once

#include "platform/null_services.h"

namespace lumora {

// Lumora's windows as native Wayland windows of Qt's platform. Only the
// activation has something to do: the compositor places, stacks and
// decorates windows itself, and nothing of ours is unmanaged there.
class WaylandWindowHelper final : public NullWindowHelper {
public:
    // Hands the token to xdg_activation_v1 through Qt's own connection, as
    // soon as the surface is mapped: compositors pass over the activation
    // of a surface they have not mapped yet (sway does).
    void activateLaunched(QWindow& window, const LaunchTokens& launch) override;
};

}  // namespace lumora
