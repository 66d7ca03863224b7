/*
 * Paints the envelope, coin, blossom and scale pattern as gradient fills and strokes in fixed
 * design coordinates around (0, 0). The envelope is built from back to front: letter, shadowed
 * body, clipped face, then seal, so each layer hides the edges of the one below. Coin and blossom
 * scale their fixed design to the radius asked for. The packet image runs the closed envelope once
 * and keeps the pixels for later callers.
 */
#include "art/sprites.h"

#include "art/ink.h"

#include <algorithm>
#include <cmath>

namespace lumora::Ink {
namespace {

QPainterPath roundedRect(double x, double y, double w, double h, double radius)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, w, h), radius, radius);
    return path;
}

QPainterPath oval(double x, double y, double w, double h)
{
    QPainterPath path;
    path.addEllipse(QRectF(x, y, w, h));
    return path;
}

QPainterPath polygon(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(points)));
    // A fill closes itself, but a stroke would lack the edge from the last point back to the
    // first.
    path.closeSubpath();
    return path;
}

void backOfOpenEnvelope(QPainter& p)
{
    // Reaches down to y = 2, well below the body's notch at y = -28, so no gap shows once the body
    // covers the lower part.
    const QPainterPath flap = polygon({{-49, -54}, {-33, -78}, {-6, -96}, {6, -96}, {33, -78}, {49, -54}, {49, 2}, {-49, 2}});
    fillGradient(p, flap, 90, {vermilion(), wine()});
    stroke(p, flap, honey(), 1.7);
    p.fillPath(roundedRect(-41, -83, 82, 91, 6), paper());
    stroke(p, roundedRect(-37, -79, 74, 81, 4), gold(), 1.5);
    // The characters are always simplified, whatever the user's language.
    centredText(p, QStringLiteral("吉"), 0, -60, {chineseFont(34, Language::simplified), red()});
}

void seal(QPainter& p, bool open)
{
    // Height of the seal's centre. Closed, the disc of radius 24 spans y = -22 to 26 and covers
    // the flap's tip near y = -9; open, it starts at -14, clear of the notch.
    const double g = open ? 10 : 2;
    p.fillPath(oval(-24, g - 21.6, 48, 48), withAlpha(wine(), 0.7));
    fillGradient(p, oval(-24, g - 24, 48, 48), 65, {paper(), honey(), gold()});
    stroke(p, oval(-20.8, g - 20.8, 41.6, 41.6), rgb(187, 82, 25), 1.1);
    centredText(p, QStringLiteral("福"), 0, g - 0.9, {chineseFont(32, Language::simplified), wine()});
    sparkle(p, -34, g, 5.4, honey());
    sparkle(p, 34, g, 5.4, honey());
    if (!open) blossom(p, 0, 42, 6.5, honey(), red());
}

}  // namespace

void envelope(QPainter& p, bool open)
{
    Saved saved(p);
    const QPainterPath rounded = roundedRect(-50, -65, 100, 130, 10);
    const QPainterPath notched = polygon({{-50, -50}, {0, -28}, {50, -50}, {50, 56}, {44, 65}, {-44, 65}, {-50, 56}});
    const QPainterPath& body = open ? notched : rounded;

    if (open) backOfOpenEnvelope(p);

    // Must precede the clips below, which would cut the shadow off at the body's edge.
    withShadow(p, withAlpha(wine(), 0.35), {0, 4}, 5, body.boundingRect(),
               [&](QPainter& q) { q.fillPath(body, wine()); });

    {
        Saved face(p);
        p.setClipPath(rounded, Qt::IntersectClip);
        p.setClipPath(body, Qt::IntersectClip);
        fillGradient(p, rounded, 68, {rgb(249, 72, 41), rgb(216, 35, 29), rgb(168, 25, 28)});
        scales(p, QRectF(-53, 18, 108, 52), 20, withAlpha(gold(), 0.27));
        stroke(p, roundedRect(-45, -60, 90, 120, 7), withAlpha(gold(), 0.89), 1.5);
        if (!open) {
            // The top and sides lie outside the clip, so of the outline only the lower curve
            // shows.
            QPainterPath flap;
            flap.moveTo(-52, -70);
            flap.lineTo(52, -70);
            flap.lineTo(52, -41);
            flap.cubicTo(23, 2, -23, 2, -52, -41);
            fillGradient(p, flap, 90, {rgb(255, 119, 81), vermilion(), red()});
            stroke(p, flap, honey(), 2.3);
            QPainterPath line;
            line.moveTo(-35, -55);
            line.lineTo(35, -55);
            stroke(p, line, withAlpha(honey(), 0.68), 1.2);
        }
        // Still clipped: only the inner half of this edge shows.
        stroke(p, body, honey(), 2.3);
    }

    seal(p, open);
}

void coin(QPainter& p, double x, double y, double r, double angle)
{
    // The design radius is 12, so r = 18 scales by 1.5 and the 6-unit hole becomes 9 wide.
    Placed placed(p, x, y, angle, r / 12);
    p.fillPath(oval(-12, -10, 24, 24), rgb(190, 87, 25));
    fillGradient(p, oval(-12, -12, 24, 24), 48, {ivory(), honey(), gold()});
    stroke(p, oval(-9.3, -9.3, 18.6, 18.6), rgb(202, 104, 25), 1.1);
    p.fillPath(roundedRect(-3, -3, 6, 6, 0.4), rgb(145, 53, 26));
    stroke(p, roundedRect(-3.5, -3.5, 7, 7, 0.5), ivory(), 0.7);
}

void blossom(QPainter& p, double x, double y, double r, const QColor& ink, const QColor& centre)
{
    Placed placed(p, x, y, 0, r / 10);
    static const QPainterPath petal = oval(-3.95, -10.5, 7.9, 9.8);
    static const QPainterPath stamen = oval(-0.65, -4.65, 1.3, 1.3);
    constexpr double step = 72;  // degrees between petals
    for (int i = 0; i < 5; ++i) {
        Saved turned(p);
        p.rotate(i * step);
        p.fillPath(petal, ink);
    }
    p.fillPath(oval(-1.9, -1.9, 3.8, 3.8), centre);
    for (int i = 0; i < 5; ++i) {
        Saved turned(p);
        p.rotate(i * step);
        p.fillPath(stamen, centre);
    }
}

void scales(QPainter& p, const QRectF& rect, double step, const QColor& ink)
{
    const double rowHeight = 0.48 * step;
    // A zero step would never advance the loops below; the negated test also stops NaN.
    if (!(rowHeight > 0)) return;
    Saved saved(p);
    p.setClipRect(rect, Qt::IntersectClip);
    const double width = std::max(0.033 * step, 0.7);
    for (int k = 0;; ++k) {
        const double y = rect.top() + k * rowHeight;
        // Runs past the bottom because arcs rise above their baseline y, so a row starting below
        // the rect can still show in it.
        if (!(y <= rect.bottom() + step)) break;
        // Odd rows shift half a cell left, which staggers the scales.
        const double x0 = k % 2 == 1 ? rect.left() - 0.5 * step : rect.left();
        for (int j = 0;; ++j) {
            const double x = x0 + j * step;
            if (!(x <= rect.right() + step)) break;
            for (double h : {0.34 * step, 0.46 * step}) {
                QPainterPath arc;
                arc.moveTo(x - h, y);
                // The arch peaks at 0.975 h above y: for a step of 20, h is 6.8 and 9.2.
                arc.cubicTo(x - h, y - 1.3 * h, x + h, y - 1.3 * h, x + h, y);
                stroke(p, arc, ink, width);
            }
        }
    }
}

const QImage& packetImage()
{
    // The 7 points at each side and 10 above and below the body leave room for the outline and
    // shadow.
    static const QImage packet = image(bitmap(QSizeF(114, 150), 2, [](QPainter& p) {
        Placed placed(p, 57, 75);
        envelope(p, false);
    }));
    return packet;
}

}  // namespace lumora::Ink
