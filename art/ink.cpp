/*
 * Builds the drawing basics other pictures rest on: colour values, off-screen bitmaps and their
 * PNG bytes, scoped placing, clip tests, and strokes and fills. A picture usually starts in
 * bitmap(), which hands a ready painter to a callback; the callback draws through the helpers, and
 * png() can encode the result. Apart from the colour constants no state is shared: everything else
 * lives in the painter passed in.
 */
#include "art/ink.h"

#include "raster/sparkle.h"

#include <QBuffer>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace lumora::Ink {

// Each colour is built on its first call, so code running during static initialisation can use it
// too.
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
    c.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

QColor rgb(int r, int g, int b, double alpha)
{
    return withAlpha(QColor(r, g, b), alpha);
}

QImage bitmap(QSizeF size, double scale, const std::function<void(QPainter&)>& draw)
{
    // Part pixels are dropped: 20.6 points at scale 1.5 give 30.9, so 30 pixels.
    const double w = std::trunc(size.width() * scale);
    const double h = std::trunc(size.height() * scale);
    // Nothing sensible can be drawn into an empty, non-finite or absurd canvas:
    // the answer is a null image rather than undefined conversions.
    constexpr double limit = std::numeric_limits<int>::max();
    // Written as a negated "all hold" test because comparisons with NaN are false, which sends NaN
    // here as well.
    if (!(w >= 1 && h >= 1 && w < limit && h < limit && scale > 0)) return {};
    QImage image(static_cast<int>(w), static_cast<int>(h), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    if (draw) {
        // The inner scope ends the painter before the image is returned.
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        // QPainter applies a pixel ratio only from 1 up; below it, map the
        // points onto the smaller grid ourselves.
        const double applied = p.deviceTransform().m11();
        // At scale 2 Qt has already applied 2 and nothing is added; at 0.5 it applied 1, so 0.5 is
        // multiplied in here.
        if (applied != scale) p.scale(scale / applied, scale / applied);
        draw(p);
    }
    return image;
}

QImage image(const QImage& bitmap)
{
    return bitmap;
}

Encoded png(const QImage& bitmap)
{
    Encoded result;
    if (bitmap.isNull()) {
        result.error = QStringLiteral("There is no picture to encode.");
        return result;
    }
    QBuffer buffer(&result.data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(bitmap)) {
        // A failed write may leave part of a file behind.
        result.data.clear();
        result.error = writer.errorString();
        // ok() looks only at the error text, so a failure must never leave it empty.
        if (result.error.isEmpty()) result.error = QStringLiteral("The picture could not be encoded as PNG.");
    }
    return result;
}

Placed::Placed(QPainter& painter, double x, double y, double angle, double scale) : painter_(painter)
{
    // Saving comes first because the destructor restores. Points are then scaled, turned and
    // moved, in that order, so (x, y) stays the pivot.
    painter_.save();
    painter_.translate(x, y);
    if (angle != 0) painter_.rotate(angle * 180 / std::numbers::pi);
    if (scale != 1) painter_.scale(scale, scale);
}

PaintedArea::PaintedArea(const QPainter& p) : toDevice_(p.deviceTransform())
{
    // In device pixels, each rectangle grown to whole ones: never smaller
    // than what can change.
    if (!p.hasClipping()) return;
    // A clip that is set but empty adds nothing, and reaches() then answers false for every box.
    // The transform is the one at construction; later changes to the painter are not followed.
    for (const QRect& r : p.clipRegion()) region_ += toDevice_.mapRect(QRectF(r)).toAlignedRect();
    everywhere_ = false;
}

bool PaintedArea::reaches(const QRectF& box) const
{
    return everywhere_ || region_.intersects(toDevice_.mapRect(box).toAlignedRect());
}

void stroke(QPainter& p, const QPainterPath& path, const QColor& colour, double width)
{
    QPen pen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.strokePath(path, pen);
}

void fillGradient(QPainter& p, const QPainterPath& path, double degrees, std::initializer_list<QColor> colours)
{
    if (colours.size() == 0) return;
    const QRectF box = path.boundingRect();
    const double radians = degrees * std::numbers::pi / 180;
    const QPointF d(std::cos(radians), std::sin(radians));
    // Half the box's extent along the direction: a 100 × 40 box gives 50 at 0° and 20 at 90°, so
    // the end colours land on its edges.
    const double e = (std::abs(box.width() * d.x()) + std::abs(box.height() * d.y())) / 2;
    QLinearGradient gradient(box.center() - e * d, box.center() + e * d);
    const auto count = static_cast<double>(colours.size());
    int i = 0;
    for (const QColor& colour : colours) {
        // Three colours sit at 0, 0.5 and 1; a single one would divide 0 by 0.
        gradient.setColorAt(count == 1 ? 0 : i / (count - 1), colour);
        ++i;
    }
    if (colours.size() == 1) gradient.setColorAt(1, *colours.begin());
    p.fillPath(path, gradient);
}

void setAlpha(QPainter& p, double alpha)
{
    // Nested fades multiply: 0.4 inside 0.5 gives 0.2. The change lasts until the caller's saved
    // state is restored.
    if (alpha < 1) p.setOpacity(p.opacity() * std::max(alpha, 0.0));
}

void sparkle(QPainter& p, double x, double y, double scale, const QColor& colour)
{
    // Needs a name: an unnamed temporary would restore the painter before the fill.
    Placed placed(p, x, y, 0, scale);
    p.fillPath(sparklePath(), colour);
}

}  // namespace lumora::Ink
