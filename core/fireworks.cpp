#include "core/fireworks.h"

#include "core/dice.h"

#include <array>

namespace lumora {

namespace {

// Seconds after the show's start; the last burst leaves 1.94 s, one burst's length.
constexpr std::array<double, 12> burstTimes{0.7, 1.5, 2.1, 2.8, 3.25, 4.2, 4.75, 5.7, 6.2, 6.7, 6.85, 7.06};

}  // namespace

Fireworks::Fireworks(uint64_t seed)
{
    // Draws per shell in this order: jitter, height, radius, seed.
    Dice dice(seed);
    shells.reserve(burstTimes.size());
    for (std::size_t i = 0; i < burstTimes.size(); ++i) {
        // Columns 0, 2, 4, 1, 3, …: never twice in a row in the same fifth of the width.
        const int column = static_cast<int>((2 * i) % 5);
        const double jitter = dice.value(-0.045, 0.045);
        const double y = dice.value(0.25, 0.58);
        const double radius = dice.value(0.19, 0.32);
        const uint64_t sparks = dice.next();
        shells.push_back(Shell{burstTimes[i], {0.18 + 0.156 * column + jitter, y}, radius, static_cast<int>(i % 4), sparks});
    }
}

}  // namespace lumora
