#pragma once

// The lanterns along the top of a display and their cord.

#include <QPainter>
#include <QPointF>

#include <vector>

namespace lumora {

// Where one lantern hangs and how it swings.
struct LanternAnchor {
    QPointF point;   // top end of its cord, in the strip's y-down space
    double scale = 1;
    double phase = 0;   // radians
    double period = 1;  // seconds per full swing

    // 0.085 · sin(t · 2π / period + phase), radians.
    double angle(double t) const;

    friend bool operator==(const LanternAnchor&, const LanternAnchor&) = default;
};

namespace Ink {

// The height of a lantern strip, in points.
inline constexpr double stringHeight = 124;

// The lanterns of a strip `width` points wide, left to right.
std::vector<LanternAnchor> anchors(double width);
// One lantern placed at its hanging point (x, y), turned by `angle` about it.
void lantern(QPainter& p, double x, double y, double scale, double angle);
// The sagging cord of a strip `width` points wide.
void drawString(QPainter& p, double width);

}  // namespace Ink
}  // namespace lumora
