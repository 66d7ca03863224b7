/*
 * Turns a 64-bit counter into random numbers: the bounded and the real-valued draw both go through
 * the raw one, so they advance the same state and the order of calls decides the results.
 */
#include "core/dice.h"

#include <cmath>

namespace {
__extension__ using U128 = unsigned __int128;  // GCC and Clang; keeps -Wpedantic quiet
}

namespace lumora {

uint64_t Dice::next()
{
    state_ += 0x9E3779B97F4A7C15ull;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint64_t Dice::next(uint64_t upperBound)
{
    // Lemire's multiply-and-reject: unbiased, and usually a single draw.
    auto product = static_cast<U128>(next()) * upperBound;
    auto low = static_cast<uint64_t>(product);
    if (low < upperBound) {
        // This is 2^64 mod upperBound, the surplus that would favour some results; for 3 it is 1,
        // so just low = 0 is redrawn.
        const uint64_t threshold = (0 - upperBound) % upperBound;
        while (low < threshold) {
            product = static_cast<U128>(next()) * upperBound;
            low = static_cast<uint64_t>(product);
        }
    }
    return static_cast<uint64_t>(product >> 64);
}

double Dice::value(double lower, double upper)
{
    constexpr uint64_t steps = uint64_t{1} << 53;
    const double width = upper - lower;
    // One value beyond 2^53 lets r reach steps, which returns upper itself without rounding.
    const uint64_t r = next(steps + 1);
    if (r == steps) return upper;
    return lower + width * (static_cast<double>(r) * 0x1p-53);
}

}  // namespace lumora
