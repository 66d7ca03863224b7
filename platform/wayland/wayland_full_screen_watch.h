#pragma once

#include "platform/full_screen_watch.h"

#include <memory>

namespace lumora {

class WaylandToplevels;

// Full screen from the compositor's window list. Where the compositor keeps
// no list for clients, nothing is ever in full screen: the layer shell's
// top layer is under full-screen windows there anyway.
class WaylandFullScreenWatch final : public FullScreenWatch {
public:
    explicit WaylandFullScreenWatch(std::shared_ptr<WaylandToplevels> toplevels, QObject* parent = nullptr);
    bool isFullScreen() const override { return fullScreen_; }

private:
    std::shared_ptr<WaylandToplevels> toplevels_;
    bool fullScreen_ = false;
};

}  // namespace lumora
