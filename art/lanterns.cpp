/*
 * Lays out, sways and paints a row of hanging lanterns and the cord they hang from. The width
 * alone fixes the layout, so the cord recomputes the same anchors and passes through each hanging
 * point. An anchor's point, scale and angle at a given time are the values the lantern painter
 * takes. That painter works in unit coordinates with the hanging point at the origin, stacking its
 * layers from back to front.
 */
#include "art/lanterns.h"

#include "art/ink.h"

#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace lumora {

// Swings at most 0.085 radians, about 4.9°, either way; `period` must not be zero.
double LanternAnchor::angle(double t) const
{
    return 0.085 * std::sin(t * 2 * std::numbers::pi / period + phase);
}

namespace Ink {

namespace {

QPainterPath line(QPointF from, QPointF to)
{
    QPainterPath path(from);
    path.lineTo(to);
    return path;
}

QPainterPath oval(const QRectF& box)
{
    QPainterPath path;
    path.addEllipse(box);
    return path;
}

QPainterPath roundedRect(const QRectF& box, double radius)
{
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    return path;
}

// A gold-trimmed wine band across the top or bottom of the body, y0 in unit coordinates.
void cap(QPainter& p, double y0)
{
    p.fillPath(roundedRect({-19, y0, 38, 10}, 3), wine());
    fillGradient(p, roundedRect({-18, y0 + 1, 36, 6}, 1), 0, {gold(), ivory(), gold()});
    stroke(p, line({-15, y0 + 8}, {15, y0 + 8}), gold(), 1);
}

}  // namespace

std::vector<LanternAnchor> anchors(double width)
{
    // No count for a width that is no length at all.
    if (!std::isfinite(width) || width < 0) {
        return {};
    }
    // Cells of about 180 points, never fewer than two lanterns.
    const double n = std::round(width / 180);
    // 450 points give round(2.5) = 3 lanterns 150 apart; zero width gives two of scale 0.
    const int count = n >= 3 ? static_cast<int>(n) : 2;
    const double spacing = width / count;
    // Spacing under 90 points shrinks the lanterns: a width of 120 gives 60 / 90, so 0.64 becomes
    // about 0.43.
    const double fit = std::min(spacing / 90, 1.0);

    std::vector<LanternAnchor> result;
    result.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // One phase sets both the hanging height (5 to 13) and the start of the swing, keeping
        // neighbours out of step.
        const double phase = 2.134 * i;
        result.push_back({
            .point = {(i + 0.5) * spacing, 9 + 4 * std::sin(phase)},
            .scale = (i % 2 == 0 ? 0.64 : 0.53) * fit,
            .phase = phase,
            .period = 4.8 + 0.43 * (i % 4),
        });
    }
    return result;
}

void lantern(QPainter& p, double x, double y, double scale, double angle)
{
    Placed placed(p, x, y, angle, scale);

    const QPainterPath cord = line({0, 0}, {0, 28});
    stroke(p, cord, wine(), 3.4);
    stroke(p, cord, honey(), 1.25);
    p.fillPath(oval({-4, 5, 8, 8}), gold());

    // Tassel threads come before the body and caps, so the lower cap (y 82 to 92) hides their tops
    // at 88.
    for (int i = -3; i <= 3; ++i) {
        const QPointF end(2.5 * i, 121 + 3 * std::cos(static_cast<double>(i)));
        stroke(p, line({1.4 * i, 88}, end), i % 2 != 0 ? vermilion() : red(), 2.3);
    }
    p.fillPath(oval({-6, 88, 12, 12}), gold());
    p.fillPath(oval({-3.4, 91.6, 6.8, 6.8}), red());

    const QPainterPath body = oval({-45, 22.5, 90, 65});
    // The warm glow around the body, as if lit from inside.
    withShadow(p, rgb(237, 73, 32, 0.4), {0, 0}, 11, body.boundingRect(),
               [&](QPainter& q) { q.fillPath(body, red()); });
    fillGradient(p, body, 8, {wine(), red(), vermilion(), rgb(255, 117, 64), vermilion(), red(), wine()});
    stroke(p, body, honey(), 1.4);

    const QColor rib = withAlpha(honey(), 0.7);
    stroke(p, oval({-16, 23, 32, 64}), rib, 1.4);
    stroke(p, oval({-32, 23, 64, 64}), rib, 1.4);

    cap(p, 17);
    cap(p, 82);

    {
        // The 45° turn ends with this scope, leaving the character upright.
        Placed plaque(p, 0, 55, std::numbers::pi / 4);
        const QPainterPath square = roundedRect({-14, -14, 28, 28}, 2);
        p.fillPath(square, withAlpha(wine(), 0.88));
        stroke(p, square, honey(), 1.2);
    }

    centredText(p, QStringLiteral("福"), 0, 54, {chineseFont(21, Language::simplified), ivory(), 0, true});
}

void drawString(QPainter& p, double width)
{
    QPainterPath cord(QPointF(-2, 2));
    QPointF previous(-2, 2);
    auto sag = [&](QPointF next) {
        // Control points 13 points below both ends: each span sags by about 10 points.
        const double d = (next.x() - previous.x()) / 3;
        // Handles a third of the span along make x advance evenly, so the cord never doubles back.
        cord.cubicTo(previous + QPointF(d, 13), next + QPointF(-d, 13), next);
        previous = next;
    };
    for (const LanternAnchor& anchor : anchors(width)) {
        sag(anchor.point);
    }
    // Both ends lie 2 points outside the strip, beyond the 1.5-point reach of the round caps.
    sag({width + 2, 2});

    stroke(p, cord, wine(), 3);
    stroke(p, cord, honey(), 1.3);
}

}  // namespace Ink
}  // namespace lumora
