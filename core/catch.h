#pragma once

#include "core/geometry.h"
#include "core/packet.h"

namespace lumora {

// One caught envelope.
struct Catch {
    Packet packet;
    Point point;      // the envelope's centre when caught, not the click point
    double time = 0;  // elapsed seconds

    friend bool operator==(const Catch&, const Catch&) = default;
};

}  // namespace lumora
