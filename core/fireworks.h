#pragma once

#include "core/geometry.h"

#include <cstdint>
#include <vector>

namespace lumora {

// One firework of a show.
struct Shell {
    double time = 0;    // seconds after the show's start at which it bursts
    Point target;       // burst centre as fractions of the view's width and height
    double radius = 0;  // fraction of the view's smaller side
    int tint = 0;       // 0 … 3, index into the fireworks palette
    uint64_t seed = 0;  // the drawing's own dice for the sparks

    friend bool operator==(const Shell&, const Shell&) = default;
};

// A nine-second show of twelve shells, generated from one seed.
struct Fireworks {
    static constexpr double duration = 9;  // seconds

    explicit Fireworks(uint64_t seed);

    std::vector<Shell> shells;

    friend bool operator==(const Fireworks&, const Fireworks&) = default;
};

}  // namespace lumora
