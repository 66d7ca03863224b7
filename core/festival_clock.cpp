#include "core/festival_clock.h"

#include <cmath>

namespace lumora {

Instant FestivalClock::read(Instant now) const
{
    // An offset no time_point could hold (or NaN) is ignored rather than overflowing.
    if (!std::isfinite(offset_) || std::abs(offset_) > 1e9) return now;
    const auto shift = std::chrono::duration_cast<Instant::duration>(std::chrono::duration<double>(offset_));
    // Saturates at the ends of the time_point's range instead of overflowing.
    if (shift > Instant::duration::zero() && now > Instant::max() - shift) return Instant::max();
    if (shift < Instant::duration::zero() && now < Instant::min() - shift) return Instant::min();
    return now + shift;
}

}  // namespace lumora
