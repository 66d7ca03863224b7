#include "raster/sprite_cache.h"

#include "tests/support/image_difference.h"

#include <gtest/gtest.h>

#include <QPainterPath>
#include <QPen>

#include <functional>
#include <ostream>

namespace lumora {
namespace {

TEST(SpriteCache, AlphaLevelsNeverFallBelowTheAlphaAsked)
{
    struct Case {
        double alpha;
        int level;
    };
    for (const Case& c : {Case{-1, 0}, Case{0, 0}, Case{0.01, 1}, Case{0.5, 16}, Case{0.51, 17}, Case{1, 32},
                          Case{2.76, 32}}) {
        EXPECT_EQ(SpriteCache::levelFor(c.alpha), c.level) << c.alpha;
        if (c.alpha > 0 && c.alpha <= 1) {
            EXPECT_GE(SpriteCache::alphaOf(c.level), c.alpha);
        }
    }
}

// A small figure of overlapping shapes, turned: drawn at an opacity, each
// shape blends on its own, so a copy must carry that alpha baked in.
void medal(QPainter& p)
{
    p.rotate(0.4 * 180 / 3.141592653589793);
    QPainterPath rim;
    rim.addEllipse(QPointF(0, 2), 12, 12);
    p.fillPath(rim, QColor(190, 87, 25));
    QPainterPath face;
    face.addEllipse(QPointF(0, 0), 12, 12);
    p.fillPath(face, QColor(0xF3, 0xB5, 0x4B));
    QPainterPath hole;
    hole.addRoundedRect(QRectF(-3.5, -3.5, 7, 7), 0.5, 0.5);
    p.strokePath(hole, QPen(QColor(0xFF, 0xF1, 0xCE), 0.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

// A clear canvas of 40 × 40 points at scale 2, painted with (0, 0) at `at`.
QImage canvas(QPointF at, const std::function<void(QPainter&)>& draw)
{
    QImage image(80, 80, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    p.translate(at);
    draw(p);
    return image;
}

TEST(SpriteCache, ACopyAtItsPhaseMatchesADirectDraw)
{
    // Whole, fractional and negative positions; the copy keeps alpha 0.4 per operation.
    SpriteCache cache;
    for (QPointF at : {QPointF(20, 20), QPointF(20.3, 19.62), QPointF(-3.3, 7.81)}) {
        const QImage direct = canvas(at, [](QPainter& p) {
            p.setOpacity(0.4);
            medal(p);
        });
        const QImage copied = canvas(at, [&](QPainter& p) {
            const int level = SpriteCache::levelFor(0.4);
            const Sprite sprite = cache.get(1, 0, 2, 2, level, QRectF(-13, -13, 26, 28), 1, medal, phaseOf(p, 64));
            blitAtPhase(p, sprite, 0.4 / SpriteCache::alphaOf(level));
        });
        EXPECT_LE(test::difference(direct, copied).largest(), 3) << at.x() << ", " << at.y();
    }
}

struct BandCase {
    const char* name;
    int rows;      // of the target image
    double scale;  // of the figure, 0…1 point square
    int bands;
    bool painted;  // beyond some scale Qt's rasteriser gives up on the figure

    friend void PrintTo(const BandCase& c, std::ostream* os) { *os << c.name; }
};

class DrawInBands : public testing::TestWithParam<BandCase> {};

TEST_P(DrawInBands, CoversOnlyTheTargetsRows)
{
    QImage image(8, GetParam().rows, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.scale(GetParam().scale, GetParam().scale);
    int calls = 0;
    drawInBands(p, QRectF(0, 0, 1, 1), [&](QPainter& q) {
        ++calls;
        q.fillRect(QRectF(0, 0, 1, 1), Qt::red);
    });
    p.end();
    EXPECT_EQ(calls, GetParam().bands);
    if (GetParam().painted) {
        EXPECT_EQ(image.pixelColor(7, GetParam().rows - 1), QColor(Qt::red)) << "the last row";
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, DrawInBands,
                         testing::Values(BandCase{"fitsTheImage", 100, 100, 2, true},
                                         BandCase{"millionTimesTheImage", 10, 1e6, 1, true},
                                         BandCase{"pastDoublePrecision", 130, 1e300, 3, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumora
