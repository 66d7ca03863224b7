/*
 * Holds the fireworks rasteriser to two references: QPainter, from which it may differ within a
 * tolerance, and its own one-pixel-at-a-time loops, which its vector loops must match exactly. A
 * shape is given as a pair of functions, one for each painter, built from the same numbers, and
 * both tests draw from a single list of them. The rasteriser works directly on an image: it is set
 * up over it, given the shape and flushed, and then the image is compared.
 */
#include "raster/fireworks_raster.h"

#include "raster/sparkle.h"
#include "tests/support/backdrop.h"
#include "tests/support/image_difference.h"
#include "tests/support/pixels.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace lumora {
namespace {

using test::alphaMass;
using test::inkBounds;

const QColor honey(0xFF, 0xD7, 0x7A);
const QColor ivory(0xFF, 0xF1, 0xCE);
const QColor gold(0xF3, 0xB5, 0x4B);

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

// A clear canvas of `size` points at `scale`.
QImage canvas(QSizeF size, double scale)
{
    QImage image(int(size.width() * scale), int(size.height() * scale), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    // A new QImage holds uninitialised pixels, so it has to be cleared before anything blends onto
    // it.
    image.fill(Qt::transparent);
    return image;
}

QImage painted(QSizeF size, double scale, const std::function<void(QPainter&)>& draw)
{
    QImage image = canvas(size, scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return image;
}

// One shape, as QPainter paints it and as the rasteriser does.
struct Primitive {
    const char* name;
    std::function<void(QPainter&)> plain;
    std::function<void(FireworksRaster&)> raster;
};

void PrintTo(const Primitive& shape, std::ostream* os) { *os << shape.name; }

// Both functions capture by value, because the list keeps them long after these arguments are
// gone.
Primitive line(const char* name, QPointF a, QPointF b, double width, double alpha)
{
    const QColor colour = withAlpha(honey, alpha);
    return {name,
            [=](QPainter& p) {
                QPainterPath path;
                path.moveTo(a);
                path.lineTo(b);
                p.strokePath(path, QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            },
            [=](FireworksRaster& r) { r.line(a, b, colour, width); }};
}

Primitive disc(const char* name, QPointF c, double radius)
{
    return {name,
            [=](QPainter& p) {
                QPainterPath path;
                path.addEllipse(c, radius, radius);
                p.fillPath(path, ivory);
            },
            [=](FireworksRaster& r) { r.disc(c, radius, ivory); }};
}

Primitive star(const char* name, QPointF c, double scale)
{
    return {name,
            [=](QPainter& p) {
                // Moved first, then scaled, so the path is scaled about its own origin and c stays
                // in points; the other way round, a scale of 5.9 would carry x = 20.3 to 119.77.
                p.translate(c);
                p.scale(scale, scale);
                p.fillPath(sparklePath(), gold);
            },
            [=](FireworksRaster& r) { r.sparkle(c, scale, gold); }};
}

// Built once and shared by both tests. Besides plain shapes it has the awkward ones: a line that
// rises 0.0001 over 54 points, one of no length, and ones that reach past the canvas of 60 × 40
// points.
const std::vector<Primitive>& primitives()
{
    static const std::vector<Primitive> all{
        line("glow_diagonal", {5.2, 5.3}, {47.7, 31.1}, 5.7, 0.12),
        line("core_diagonal", {5.2, 5.3}, {47.7, 31.1}, 1.4, 0.82),
        line("horizontal", {8, 20.25}, {50, 20.25}, 5.7, 0.82),
        line("vertical", {30.5, 4}, {30.5, 36}, 2.2, 0.44),
        line("nearly_flat", {3, 20}, {57, 20.0001}, 1.4, 1),
        line("short", {30.2, 20.3}, {31, 20.9}, 5.7, 1),
        line("zero_length", {30, 20}, {30, 20}, 5.7, 1),
        line("off_the_edges", {-20, -10}, {80, 50}, 5.7, 0.5),
        disc("twinkle", {20.3, 15.7}, 1.5),
        disc("halo", {30.6, 20.2}, 6),
        disc("cut_by_the_edge", {58, 2}, 6),
        star("head", {20.3, 18.6}, 5.9),
        star("rocket", {30.55, 20.1}, 8)};
    return all;
}

class RasterShape : public testing::TestWithParam<Primitive> {};

TEST_P(RasterShape, CoversWhatQPainterCovers)
{
    const Primitive& shape = GetParam();
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const QImage plain = painted(QSizeF(60, 40), scale, shape.plain);
        QImage fast = canvas(QSizeF(60, 40), scale);
        // The rectangle is in device pixels, 120 × 80 at scale 2, while the shapes stay in points.
        FireworksRaster raster(fast, scale, QPointF(), fast.rect());
        shape.raster(raster);
        raster.flush(1);
        const QRect want = inkBounds(plain, 48);
        const QRect got = inkBounds(fast, 48);
        EXPECT_EQ(got.isEmpty(), want.isEmpty());
        EXPECT_NEAR(got.left(), want.left(), 1);
        EXPECT_NEAR(got.top(), want.top(), 1);
        EXPECT_NEAR(got.right(), want.right(), 1);
        EXPECT_NEAR(got.bottom(), want.bottom(), 1);
        // The fixed 255 keeps the bound usable for faint or small shapes: a mass of 10000 allows
        // 400 + 255 = 655, and a mass of 0 still allows 255.
        EXPECT_NEAR(alphaMass(fast), alphaMass(plain), 0.04 * alphaMass(plain) + 255);
        EXPECT_LE(test::difference(plain, fast).largest(), 64);
    }
}

INSTANTIATE_TEST_SUITE_P(Fireworks, RasterShape, testing::ValuesIn(primitives()),
                         [](const auto& info) { return std::string(info.param.name); });

// The loops that paint several pixels at once paint exactly what the loops
// that paint one at a time do, each shape over every kind of background, at
// the scales displays use.
TEST(FireworksRaster, LanesPaintWhatOnePixelAtATimePaints)
{
    using Lanes = FireworksRaster::Lanes;
    for (test::Backdrop under : {test::Backdrop::clear, test::Backdrop::opaque, test::Backdrop::translucent}) {
        for (double scale : {1.0, 1.5, 2.0}) {
            SCOPED_TRACE(testing::Message() << test::name(under) << " at scale " << scale);
            for (const Primitive& shape : primitives()) {
                // Starts from a fresh backdrop at each call, so neither run blends over the
                // other's result.
                auto draw = [&](Lanes lanes) {
                    QImage image = test::backdrop(under, QSize(int(60 * scale), int(40 * scale)), scale);
                    FireworksRaster raster(image, scale, QPointF(), image.rect());
                    raster.setLanes(lanes);
                    shape.raster(raster);
                    raster.flush(1);
                    return image;
                };
                // Compares whole images pixel for pixel, with no tolerance, since the choice of
                // loop must not show.
                EXPECT_EQ(draw(Lanes::vector), draw(Lanes::scalar)) << shape.name;
            }
        }
    }
}

}  // namespace
}  // namespace lumora
