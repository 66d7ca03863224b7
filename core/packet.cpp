#include "core/packet.h"

#include <algorithm>
#include <cmath>

namespace lumora {

double Packet::baseWidth(Size size)
{
    const double byHeight = size.height / 9;
    const double byWidth = size.width / 12;
    if (std::isnan(byHeight) || std::isnan(byWidth)) return 54;
    return std::clamp(std::min(byHeight, byWidth), 54.0, 78.0);
}

std::optional<Pose> Packet::pose(double at, Size size, bool reduced) const
{
    const double p = (at - start) / length;
    // Also rejects a NaN progress (a zero length at its own start, a NaN time).
    if (!(p >= 0 && p < 1)) return std::nullopt;

    const double w = baseWidth(size) * scale;
    const double h = 1.3 * w;
    // A view narrower than two envelopes puts every envelope at x = w.
    const double x0 = w + lane * std::max(size.width - 2 * w, 0.0);

    Pose pose;
    pose.width = w;
    if (!reduced) {
        const double s = std::sin(5 * p + phase);
        pose.center = {x0 + 0.39 * w * s, (size.height + 1.1 * h) * (0.81 * p + 0.19 * p * p) - 0.55 * h};
        pose.angle = 0.22 * s;
        pose.alpha = 1;
    } else {
        // Still, at a resting height of its own, fading in and out over a sixth of its life.
        pose.center = {x0, h + (0.5 + 0.5 * std::sin(4 * phase)) * std::max(size.height - 2 * h, 0.0)};
        pose.angle = 0.22 * std::sin(phase);
        pose.alpha = std::min(1.0, 6 * std::min(p, 1 - p));
    }
    return pose;
}

}  // namespace lumora
