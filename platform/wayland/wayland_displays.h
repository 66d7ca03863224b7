#pragma once

#include "platform/displays.h"

#include <memory>

namespace lumora {

class WaylandConnection;
class WaylandToplevels;

// The compositor's outputs, at their logical places and integer scales.
// A Wayland client never learns where panels are: the visible frame is the
// whole output, and the layer shell keeps our surfaces clear of panels.
class WaylandDisplays final : public Displays {
public:
    WaylandDisplays(std::shared_ptr<WaylandConnection> connection, std::shared_ptr<WaylandToplevels> toplevels,
                    QObject* parent = nullptr);
    QList<DisplayInfo> list() const override;
    // Wayland has no global pointer: the output of the focused window where
    // the compositor lists windows, else the output of the last click or key
    // on one of ours, else the first.
    std::optional<DisplayInfo> underPointer() const override;

private:
    std::shared_ptr<WaylandConnection> connection_;
    std::shared_ptr<WaylandToplevels> toplevels_;
};

}  // namespace lumora
