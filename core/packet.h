#pragma once

#include "core/geometry.h"
#include "core/pose.h"
#include "core/wish.h"

#include <optional>

namespace lumora {

// One falling red envelope, fixed at generation.
struct Packet {
    int id = 0;           // 0 … 47, position in the round
    double start = 0;     // seconds after the round's start
    double length = 0;    // seconds of fall
    double lane = 0;      // 0 … 1 of the usable width
    double phase = 0;     // radians, 0 … 6.28
    double scale = 1;     // 0.87 … 1.13
    Wish wish;

    // Where the envelope is at elapsed time `at` in a view of `size`, or
    // nothing when it is not on screen then.
    std::optional<Pose> pose(double at, Size size, bool reduced) const;

    // The base envelope width of a view: min(H / 9, W / 12) clamped to 54 … 78.
    static double baseWidth(Size size);

    friend bool operator==(const Packet&, const Packet&) = default;
};

}  // namespace lumora
