#pragma once

#include "core/geometry.h"

namespace lumora {

// An envelope at one instant; its height is 1.3 × width.
struct Pose {
    Point center;
    double width = 0;
    double angle = 0;  // radians, clockwise on screen
    double alpha = 1;

    // The hit test: the envelope's rectangle, turned with it and grown by
    // 4 points on every side; faint envelopes (alpha ≤ 0.15) cannot be hit.
    bool contains(Point point) const;

    friend bool operator==(const Pose&, const Pose&) = default;
};

}  // namespace lumora
