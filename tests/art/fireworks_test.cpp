#include "art/fireworks.h"
#include "art/fireworks_paint.h"
#include "art/ink.h"
#include "core/fireworks.h"
#include "raster/fireworks_raster.h"

#include "tests/support/pixels.h"
#include "tests/support/backdrop.h"
#include "tests/support/image_difference.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace lumora {
namespace {

using test::alphaMass;
using test::inkBounds;

constexpr uint64_t showSeed = 0x4C554D4F52410001ull;

using Painting = std::function<void(QPainter&)>;

// A transparent canvas of `size` points at `scale`, painted like a view does.
QImage paint(QSizeF size, double scale, const Painting& draw)
{
    QImage image(int(size.width() * scale), int(size.height() * scale), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return image;
}

QImage frame(const Fireworks& show, double time, QSizeF size, bool reduced, double scale = 1)
{
    return paint(size, scale, [&](QPainter& p) { Ink::fireworks(p, show, time, size, reduced); });
}

// A show of one shell, so that everything painted belongs to it.
Fireworks single(double time, Point target, double radius, int tint)
{
    Fireworks show(showSeed);
    Shell shell = show.shells.front();
    shell.time = time;
    shell.target = target;
    shell.radius = radius;
    shell.tint = tint;
    show.shells = {shell};
    return show;
}

int maxAlpha(const QImage& image)
{
    int most = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) most = std::max(most, qAlpha(line[x]));
    }
    return most;
}

TEST(Fireworks, PaintsNothingBeforeTheFirstRocketOrAfterTheShow)
{
    const Fireworks show(showSeed);
    const QSizeF size(320, 200);
    // The first rocket climbs during the 0.7 s before the first burst at 0.7 s;
    // the last burst (7.06 s) lasts 1.94 s, to the end of the nine seconds.
    for (double time : {-1.0, 0.0, Fireworks::duration, 12.0}) {
        SCOPED_TRACE(time);
        EXPECT_TRUE(inkBounds(frame(show, time, size, false)).isEmpty());
        EXPECT_TRUE(inkBounds(frame(show, time, size, true)).isEmpty());
    }
    EXPECT_FALSE(inkBounds(frame(show, 0.05, size, false)).isEmpty());
    EXPECT_FALSE(inkBounds(frame(show, Fireworks::duration - 0.05, size, false)).isEmpty());
}

TEST(Fireworks, AFrameHasTheCanvasSizeAndRepeatsExactly)
{
    const Fireworks show(showSeed);
    const QImage once = frame(show, 7.3, QSizeF(720, 450), false, 2);
    EXPECT_EQ(once.size(), QSize(1440, 900));
    EXPECT_GT(inkBounds(once).width(), 300);
    EXPECT_EQ(once, frame(show, 7.3, QSizeF(720, 450), false, 2));
}

struct Tint {
    const char* name;
    int tint;
    QColor colour;
};

class BurstTint : public testing::TestWithParam<Tint> {};

TEST_P(BurstTint, StaysAroundItsTargetInItsColourAndIvory)
{
    const Tint& row = GetParam();
    const QSizeF size(400, 300);
    const Fireworks show = single(1, {0.5, 0.4}, 0.25, row.tint);
    const double u = 0.6;
    const QImage image = frame(show, 1 + u, size, false);

    // Every streak ends within 1.06 R of the burst point, sagged by the drop;
    // the widest mark around an end is the twinkle's halo of radius 6.
    const double R = 0.25 * 300;
    const QPointF centre(200, 120 + 0.17 * R * u * u);
    const double reach = 1.06 * R + 6 + 1.5;
    int tinted = 0;
    int ivory = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) == 0) continue;
            ASSERT_LE(std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y()), reach) << x << "," << y;
            if (qAlpha(pixel) < 250) continue;
            const QColor c = QColor::fromRgba(pixel);
            auto near = [&](const QColor& want) {
                return std::abs(c.red() - want.red()) <= 6 && std::abs(c.green() - want.green()) <= 6 &&
                       std::abs(c.blue() - want.blue()) <= 6;
            };
            tinted += near(row.colour);
            ivory += near(Ink::ivory());
        }
    }
    // Heads fill discs of 1.2 … 2.3 points in the particle's colour.
    EXPECT_GT(tinted, 80);
    EXPECT_GT(ivory, 40);
}

INSTANTIATE_TEST_SUITE_P(Fireworks, BurstTint,
                         testing::Values(Tint{"honey", 0, Ink::honey()}, Tint{"coral", 1, QColor(255, 97, 83)},
                                         Tint{"mint", 2, QColor(124, 226, 202)},
                                         Tint{"apricot", 3, QColor(255, 173, 122)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Fireworks, ARocketRisesFromTheBottomEdgeUpToItsBurstPoint)
{
    const QSizeF size(400, 300);
    const Fireworks show = single(1, {0.25, 0.3}, 0.25, 1);
    // q = −0.5: the head is a quarter of the way from the burst point (y 90)
    // to the bottom edge, the tail 65 points below it.
    const QRect bounds = inkBounds(frame(show, 1 - 0.35, size, false), 16);
    const double head = 90 + 210 * 0.25;
    EXPECT_NEAR(bounds.top(), head - 8, 1.5);            // the sparkle on the head, 8 tall above it
    EXPECT_NEAR(bounds.bottom() + 1, head + 65 + 1.1, 1.5);  // round cap of the 2.2-wide line
    EXPECT_NEAR(bounds.center().x() + 0.5, 100, 1);
    EXPECT_LE(bounds.width(), 16);

    // At q = −1 the rocket starts as a point at the bottom edge.
    const QRect start = inkBounds(frame(show, 1 - 0.699, size, false), 16);
    EXPECT_GE(start.top(), 300 - 9);
    // With reduced motion there is no rocket at all.
    EXPECT_TRUE(inkBounds(frame(show, 1 - 0.35, size, true)).isEmpty());
}

TEST(Fireworks, ReducedMotionFadesInAStillPicture)
{
    const QSizeF size(400, 300);
    const Fireworks show = single(1, {0.5, 0.4}, 0.25, 2);
    EXPECT_EQ(maxAlpha(frame(show, 1, size, true)), 0);  // u = 0: alpha 0
    const QImage half = frame(show, 1.25, size, true);
    const QImage full = frame(show, 1.5, size, true);
    // The phase is frozen at 0.85 s: fully opaque frames are identical, and
    // the half-faded one covers the same pixels more faintly. (Each shape is
    // faded by half, so where shapes overlap the sum is more than half.)
    EXPECT_EQ(full, frame(show, 1.9, size, true));
    const QRect halfBounds = inkBounds(half, 1);
    const QRect fullBounds = inkBounds(full, 1);
    EXPECT_TRUE(fullBounds.contains(halfBounds));
    EXPECT_GE(halfBounds.width(), fullBounds.width() - 2);
    EXPECT_GE(halfBounds.height(), fullBounds.height() - 2);
    EXPECT_EQ(maxAlpha(full), 255);
    EXPECT_LT(maxAlpha(half), 250);
    const double ratio = alphaMass(half) / alphaMass(full);
    EXPECT_GT(ratio, 0.5);
    EXPECT_LT(ratio, 0.75);

    // Normal motion at u = 0.85 shows the same burst sagged by its drop: the
    // streaks' ends, which reach highest and lowest, move down by all of it.
    const QRect normal = inkBounds(frame(show, 1.85, size, false), 16);
    const QRect still = inkBounds(full, 16);
    const double drop = 0.17 * 75 * 0.85 * 0.85;
    EXPECT_NEAR(normal.top() - still.top(), drop, 1.5);
    EXPECT_NEAR(normal.bottom() - still.bottom(), drop, 1.5);
    EXPECT_NEAR(normal.left(), still.left(), 1);
}

TEST(Fireworks, AtTheMomentOfBurstOnlyTheFlashAndThePointsShow)
{
    const QSizeF size(400, 300);
    const Fireworks show = single(1, {0.5, 0.5}, 0.25, 0);
    // Working radius 0: everything sits on the burst point under a flash of
    // scale 0.264 R (R = 75): 19.8 points tall above and below it.
    const QRect bounds = inkBounds(frame(show, 1, size, false), 16);
    EXPECT_NEAR(bounds.top(), 150 - 19.8, 1.5);
    EXPECT_NEAR(bounds.bottom() + 1, 150 + 19.8, 1.5);
}

TEST(Fireworks, RasterisedFramesMatchTheQPainterFrames)
{
    const Fireworks show(showSeed);
    const QSizeF size(480, 300);
    struct Instant {
        double time;
        bool reduced;
        double scale;
    };
    // Rockets with flashes, a young wide burst, the densest instant, reduced motion.
    for (const Instant& at : {Instant{0.8, false, 1}, Instant{1.1, false, 2}, Instant{7.3, false, 2},
                              Instant{7.3, true, 1}, Instant{3.0, false, 1.5}}) {
        SCOPED_TRACE(testing::Message() << "t=" << at.time << " reduced=" << at.reduced << " scale=" << at.scale);
        const QImage plain =
            paint(size, at.scale, [&](QPainter& p) { Ink::fireworksPlain(p, show, at.time, size, at.reduced); });
        const QImage fast = paint(size, at.scale, [&](QPainter& p) {
            ASSERT_TRUE(Ink::fireworksRaster(p, show, at.time, size, at.reduced, 1));
        });
        EXPECT_TRUE(test::samePicture(plain, fast));
    }
}

// The loops that paint several pixels at once paint exactly what the loops
// that paint one at a time do, for whole frames over every kind of
// background, at the scales displays use.
TEST(Fireworks, RasterLanesPaintWhatOnePixelAtATimePaints)
{
    using Lanes = FireworksRaster::Lanes;
    const Fireworks show(showSeed);
    const QSizeF size(480, 300);
    for (test::Backdrop under : {test::Backdrop::clear, test::Backdrop::opaque, test::Backdrop::translucent}) {
        for (double scale : {1.0, 1.5, 2.0}) {
            SCOPED_TRACE(testing::Message() << test::name(under) << " at scale " << scale);
            // Rockets with flashes, a young wide burst, the densest instant, reduced motion.
            for (const auto& [time, reduced] : {std::pair{0.8, false}, {1.1, false}, {7.3, false}, {7.3, true}}) {
                auto draw = [&](Lanes lanes) {
                    QImage image = test::backdrop(under, (size * scale).toSize(), scale);
                    QPainter p(&image);
                    EXPECT_TRUE(Ink::fireworksRaster(p, show, time, size, reduced, 2, lanes));
                    p.end();
                    return image;
                };
                EXPECT_EQ(draw(Lanes::vector), draw(Lanes::scalar)) << "frame at " << time << " reduced " << reduced;
            }
        }
    }
}

TEST(Fireworks, RasterisingOnTwoThreadsPaintsWhatOneThreadPaints)
{
    const Fireworks show(showSeed);
    const QSizeF size(480, 300);
    auto raster = [&](int threads) {
        return paint(size, 2, [&](QPainter& p) { Ink::fireworksRaster(p, show, 7.3, size, false, threads); });
    };
    EXPECT_EQ(raster(1), raster(2));
}

TEST(Fireworks, PaintsOverWhatIsThereAndHonoursPainterState)
{
    const Fireworks show(showSeed);
    const QSizeF size(480, 300);
    const QImage reference = paint(size, 1, [&](QPainter& p) {
        p.fillRect(QRectF(0, 0, 480, 300), QColor(9, 36, 46));
        Ink::fireworksPlain(p, show, 7.3, size, false);
    });
    const QImage drawn = paint(size, 1, [&](QPainter& p) {
        p.fillRect(QRectF(0, 0, 480, 300), QColor(9, 36, 46));
        Ink::fireworks(p, show, 7.3, size, false);
    });
    EXPECT_TRUE(test::samePicture(reference, drawn));

    // A painter moved and scaled by its caller paints the frame moved and scaled.
    auto moved = [&](auto&& draw) {
        return paint(size, 1, [&](QPainter& p) {
            p.translate(13.5, -7.25);
            p.scale(0.75, 0.75);
            draw(p);
        });
    };
    EXPECT_TRUE(test::samePicture(moved([&](QPainter& p) { Ink::fireworksPlain(p, show, 7.3, size, false); }),
                                  moved([&](QPainter& p) { Ink::fireworks(p, show, 7.3, size, false); })));

    // A clipped painter is painted through QPainter, inside the clip only.
    const QImage clipped = paint(size, 1, [&](QPainter& p) {
        p.setClipRect(QRectF(0, 0, 240, 300));
        Ink::fireworks(p, show, 7.3, size, false);
    });
    EXPECT_LE(inkBounds(clipped).right(), 239);
    EXPECT_FALSE(inkBounds(clipped).isEmpty());

    // A painter's own opacity fades the frame on both paths alike.
    const QImage faded = paint(size, 1, [&](QPainter& p) {
        p.setOpacity(0.5);
        Ink::fireworks(p, show, 7.3, size, false);
    });
    const QImage fadedPlain = paint(size, 1, [&](QPainter& p) {
        p.setOpacity(0.5);
        Ink::fireworksPlain(p, show, 7.3, size, false);
    });
    EXPECT_TRUE(test::samePicture(fadedPlain, faded));
    const QImage unfaded = paint(size, 1, [&](QPainter& p) { Ink::fireworks(p, show, 7.3, size, false); });
    const double ratio = alphaMass(faded) / alphaMass(unfaded);
    EXPECT_GT(ratio, 0.5);
    EXPECT_LT(ratio, 0.8);
}

// The view's canvas keeps its image from frame to frame and clears only the
// tiles the last frame touched: every frame must still be the frame a clear
// image gets, and every changed pixel must lie in the region it names.
TEST(FireworksCanvas, EachFrameIsTheWholeFrameAndNamesWhatChanged)
{
    const Fireworks show(showSeed);
    for (double scale : {1.0, 2.0}) {
        const QSizeF size(400, 250);
        Ink::FireworksCanvas canvas(size, scale);
        QImage before = canvas.image().copy();
        // Forward at 30 frames a second through bursts, then a jump back, a
        // repeated instant and the end of the show.
        std::vector<double> times;
        for (double t = 0; t < Fireworks::duration + 0.2; t += 1.0 / 15) times.push_back(t);
        for (double t : {2.5, 2.5, 0.1, 8.9}) times.push_back(t);
        for (double t : times) {
            const QRegion changed = canvas.paint(show, t, false, t < 4 ? 1 : 2);
            const QImage expected = frame(show, t, size, false, scale);
            ASSERT_EQ(canvas.image(), expected) << "scale " << scale << " at " << t;
            int unnamed = 0;
            for (int y = 0; y < expected.height(); ++y) {
                const auto* now = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
                const auto* was = reinterpret_cast<const QRgb*>(before.constScanLine(y));
                for (int x = 0; x < expected.width(); ++x)
                    if (now[x] != was[x] && !changed.contains(QPoint(x, y))) ++unnamed;
            }
            ASSERT_EQ(unnamed, 0) << "scale " << scale << " at " << t;
            before = expected;
        }
    }
}

TEST(FireworksCanvas, NamesNothingWhileTheSkyStaysEmpty)
{
    const Fireworks show = single(3, {0.5, 0.4}, 0.2, 1);
    Ink::FireworksCanvas canvas(QSizeF(480, 300), 1);
    const double quiet = 2;  // before the rocket
    EXPECT_TRUE(canvas.paint(show, quiet, false).isEmpty());
    EXPECT_FALSE(canvas.paint(show, 3.5, false).isEmpty());
    EXPECT_FALSE(canvas.paint(show, quiet, false).isEmpty()) << "the burst's tiles are cleared";
    EXPECT_TRUE(canvas.paint(show, quiet, false).isEmpty());
}

}  // namespace
}  // namespace lumora
