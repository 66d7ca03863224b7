#include "art/ink.h"

namespace lumora::Ink {

const QColor& red() { static const QColor c(213, 52, 36); return c; }
const QColor& wine() { static const QColor c(114, 28, 32); return c; }
const QColor& vermilion() { static const QColor c(251, 81, 48); return c; }
const QColor& gold() { static const QColor c(243, 181, 75); return c; }
const QColor& honey() { static const QColor c(255, 215, 122); return c; }
const QColor& ivory() { static const QColor c(255, 241, 206); return c; }
const QColor& paper() { static const QColor c(255, 246, 220); return c; }
const QColor& jade() { static const QColor c(18, 61, 64); return c; }
const QColor& dark() { static const QColor c(9, 36, 46); return c; }

QColor withAlpha(const QColor& colour, double alpha)
{
    QColor c = colour;
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

QColor rgb(int r, int g, int b, double alpha)
{
    return withAlpha(QColor(r, g, b), alpha);
}

}  // namespace lumora::Ink
