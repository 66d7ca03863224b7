/*
 * Builds the star outline once, on the first call, from four cubic curves that bend in towards the
 * centre, and returns that same path afterwards.
 */
#include "raster/sparkle.h"

namespace lumora {

const QPainterPath& sparklePath()
{
    static const QPainterPath path = [] {
        QPainterPath s;
        s.moveTo(0, -1);
        s.cubicTo(0.05, -0.06, 0.05, -0.06, 0.79, 0);
        s.cubicTo(0.05, 0.06, 0.05, 0.06, 0, 1);
        s.cubicTo(-0.05, 0.06, -0.05, 0.06, -0.79, 0);
        s.cubicTo(-0.05, -0.06, -0.05, -0.06, 0, -1);
        s.closeSubpath();
        return s;
    }();
    return path;
}

}  // namespace lumora
