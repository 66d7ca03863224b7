#include "core/pose.h"

#include <cmath>

namespace lumora {

bool Pose::contains(Point point) const
{
    // Written so that a NaN alpha counts as faint.
    if (!(alpha > 0.15)) return false;
    const double dx = point.x - center.x;
    const double dy = point.y - center.y;
    const double cosine = std::cos(angle);
    const double sine = std::sin(angle);
    const double u = dx * cosine + dy * sine;
    const double v = -dx * sine + dy * cosine;
    return std::abs(u) <= 0.5 * width + 4 && std::abs(v) <= 0.65 * width + 4;
}

}  // namespace lumora
