/*
 * Draws two fixed pieces of vector art from hard-coded coordinates. Each function first changes
 * the painter's coordinate system, then paints in its own units, so sizes and stroke widths grow
 * with the scale. The icon is layered from back to front, so the order of calls decides what
 * covers what.
 */
#include "art/icons.h"

#include "art/ink.h"
#include "art/sprites.h"

#include <QPainterPath>

namespace lumora::Ink {

void cloud(QPainter& p, double x, double y, double scale, const QColor& ink, double width)
{
    // The pen width is scaled too: a `width` of 3 at scale 0.5 comes out 1.5 units wide for the
    // caller.
    Placed placed(p, x, y, 0, scale);

    // A long base line rising into a spiral curl at its right end.
    QPainterPath main;
    main.moveTo(-83, 15);
    main.lineTo(48, 15);
    main.cubicTo(84, 15, 78, -14, 53, -8);
    main.cubicTo(60, -37, 12, -43, 9, -13);
    main.cubicTo(5, 8, 39, 9, 39, -7);
    main.cubicTo(39, -19, 23, -19, 23, -9);
    stroke(p, main, ink, width);

    QPainterPath curl;
    curl.moveTo(-63, 5);
    curl.lineTo(-20, 5);
    curl.cubicTo(10, 4, -23, -24, -40, -6);
    stroke(p, curl, ink, width);

    QPainterPath base;
    base.moveTo(-24, 25);
    base.lineTo(88, 25);
    stroke(p, base, ink, width);

    QPainterPath dot;
    dot.addEllipse(QPointF(-98, 15), 2.3, 2.3);
    p.fillPath(dot, ink);
}

void appIcon(QPainter& p, double size)
{
    Saved saved(p);
    // Designed on a 1024-point canvas.
    p.scale(size / 1024, size / 1024);

    QPainterPath tile;
    tile.addRoundedRect(QRectF(92, 92, 840, 840), 190, 190);

    // The shadow is measured in output points, hence from `size`.
    withShadow(p, rgb(0, 0, 0, 0.26), QPointF(0, 0.02 * size), 0.026 * size, tile.boundingRect(),
               [&](QPainter& q) { q.fillPath(tile, wine()); });
    fillGradient(p, tile, 68, {rgb(36, 86, 84), jade(), dark()});

    {
        // The pattern's rectangle runs from x = 60 to 970, past the tile's 92 to 932, so it is cut
        // to the rounded outline. Intersecting keeps a clip the caller has set.
        Saved clipped(p);
        p.setClipPath(tile, Qt::IntersectClip);
        scales(p, QRectF(60, 610, 910, 330), 106, withAlpha(honey(), 0.11));
    }

    QPainterPath frame;
    frame.addRoundedRect(QRectF(119, 119, 786, 786), 165, 165);
    stroke(p, frame, withAlpha(gold(), 0.65), 5);

    {
        // The angle is in radians: 0.16 is about 9 degrees.
        Placed placed(p, 516, 527, 0.16, 4.36);
        envelope(p, false);
    }

    sparkle(p, 248, 293, 82, honey());
    sparkle(p, 774, 718, 68, honey());
    sparkle(p, 810, 596, 28, ivory());
    sparkle(p, 293, 217, 25, ivory());
}

}  // namespace lumora::Ink
