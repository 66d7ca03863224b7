// What a layer surface tells the compositor is new must be new, at every
// scale: damage in points ends inside a device pixel at fractional scales.

#include "platform/wayland/layer_surface.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <random>

namespace lumora {
namespace {

const QColor kOld(0, 0, 255);
const QColor kNew(255, 0, 0);

TEST(LayerSurfacePaint, EveryDamagedDevicePixelIsPaintedAndNoOtherChanges)
{
    const QSize points(301, 203);
    // Forty rectangles anywhere, of any size, the same every run.
    std::mt19937 random(7);
    QRegion damage;
    for (int i = 0; i < 40; ++i) {
        const int x = int(random() % 290), y = int(random() % 195);
        damage += QRect(x, y, 1 + int(random() % 40), 1 + int(random() % 30));
    }
    for (qreal scale = 1; scale <= 2; scale += 0.125) {
        SCOPED_TRACE(scale);
        QImage image(int(std::ceil(points.width() * scale)), int(std::ceil(points.height() * scale)),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(kOld);
        const QRegion pixels = LayerSurface::paintInto(image, damage, [&](QPainter& p, const QRegion&) {
            p.fillRect(QRectF(QPointF(), QSizeF(image.size()) / scale), kNew);
        });
        int stale = 0, strayed = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (pixels.contains(QPoint(x, y))) {
                    stale += c != kNew;
                } else {
                    strayed += c != kOld;
                }
            }
        }
        EXPECT_EQ(stale, 0) << "damaged device pixels left with old content or cleared";
        EXPECT_EQ(strayed, 0) << "pixels changed outside the damage sent";
        // Every device pixel the damage touches is in the damage sent.
        for (const QRect& r : damage) {
            const QRectF touched(r.x() * scale, r.y() * scale, r.width() * scale, r.height() * scale);
            EXPECT_TRUE((QRegion(touched.toAlignedRect() & image.rect()) - pixels).isEmpty());
        }
    }
}

}  // namespace
}  // namespace lumora
