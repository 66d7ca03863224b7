#include "core/festival_clock.h"

#include <cmath>

namespace lumora {

Instant FestivalClock::read(Instant now) const
{
    // An offset no time_point could hold (or NaN) is ignored rather than overflowing.
    if (!std::isfinite(offset_) || std::abs(offset_) > 1e9) return now;
    return now + std::chrono::duration_cast<Instant::duration>(std::chrono::duration<double>(offset_));
}

}  // namespace lumora
