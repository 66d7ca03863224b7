#include "art/fireworks.h"
#include "art/fireworks_paint.h"
#include "art/fireworks_raster.h"
#include "art/ink.h"
#include "core/fireworks.h"

#include "pixels.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace lumora {
namespace {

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

double alphaMass(const QImage& image)
{
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) sum += qAlpha(line[x]);
    }
    return sum;
}

// How far two images of one size are apart, channel by channel.
struct Difference {
    int largest = 0;
    double mean = 0;     // over all channels of all pixels
    double over8 = 0;    // share of pixels with a channel more than 8 apart
    double over40 = 0;   // … more than 40 apart
};

Difference compare(const QImage& a, const QImage& b)
{
    Difference d;
    long total = 0;
    long over8 = 0;
    long over40 = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int channels[4] = {std::abs(qRed(la[x]) - qRed(lb[x])), std::abs(qGreen(la[x]) - qGreen(lb[x])),
                                     std::abs(qBlue(la[x]) - qBlue(lb[x])), std::abs(qAlpha(la[x]) - qAlpha(lb[x]))};
            const int most = *std::max_element(channels, channels + 4);
            total += channels[0] + channels[1] + channels[2] + channels[3];
            d.largest = std::max(d.largest, most);
            over8 += most > 8;
            over40 += most > 40;
        }
    }
    const double pixels = double(a.width()) * a.height();
    d.mean = total / (4 * pixels);
    d.over8 = over8 / pixels;
    d.over40 = over40 / pixels;
    return d;
}

// The rasterised and the QPainter frames part only on the rims of the
// smallest discs and the tips of the sparkles, where QPainter's flattened
// curves and the rasteriser's round ones disagree by less than a quarter of
// full coverage.
void expectAlike(const QImage& plain, const QImage& fast)
{
    const Difference d = compare(plain, fast);
    EXPECT_LT(d.mean, 1.0);
    EXPECT_LT(d.over8, 0.03);
    EXPECT_LT(d.over40, 0.0001);
    EXPECT_LE(d.largest, 64);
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
        expectAlike(plain, fast);
    }
}

struct Primitive {
    const char* name;
    std::function<void(QPainter&)> plain;
    std::function<void(Ink::FireworksRaster&)> raster;
};

void PrintTo(const Primitive& shape, std::ostream* os) { *os << shape.name; }

Primitive line(const char* name, QPointF a, QPointF b, double width, double alpha)
{
    const QColor colour = Ink::withAlpha(Ink::honey(), alpha);
    return {name,
            [=](QPainter& p) {
                QPainterPath path;
                path.moveTo(a);
                path.lineTo(b);
                Ink::stroke(p, path, colour, width);
            },
            [=](Ink::FireworksRaster& r) { r.line(a, b, colour, width); }};
}

Primitive disc(const char* name, QPointF c, double radius)
{
    return {name,
            [=](QPainter& p) {
                QPainterPath path;
                path.addEllipse(c, radius, radius);
                p.fillPath(path, Ink::ivory());
            },
            [=](Ink::FireworksRaster& r) { r.disc(c, radius, Ink::ivory()); }};
}

Primitive star(const char* name, QPointF c, double scale)
{
    return {name, [=](QPainter& p) { Ink::sparkle(p, c.x(), c.y(), scale, Ink::gold()); },
            [=](Ink::FireworksRaster& r) { r.sparkle(c, scale, Ink::gold()); }};
}

class RasterShape : public testing::TestWithParam<Primitive> {};

TEST_P(RasterShape, CoversWhatQPainterCovers)
{
    const Primitive& shape = GetParam();
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const QImage plain = paint(QSizeF(60, 40), scale, shape.plain);
        const QImage fast = paint(QSizeF(60, 40), scale, [&](QPainter& p) {
            QImage& image = *static_cast<QImage*>(p.device());
            Ink::FireworksRaster raster(image, scale, QPointF(), image.rect());
            shape.raster(raster);
            raster.flush(1);
        });
        const QRect want = inkBounds(plain, 48);
        const QRect got = inkBounds(fast, 48);
        EXPECT_EQ(got.isEmpty(), want.isEmpty());
        EXPECT_NEAR(got.left(), want.left(), 1);
        EXPECT_NEAR(got.top(), want.top(), 1);
        EXPECT_NEAR(got.right(), want.right(), 1);
        EXPECT_NEAR(got.bottom(), want.bottom(), 1);
        EXPECT_NEAR(alphaMass(fast), alphaMass(plain), 0.04 * alphaMass(plain) + 255);
        const Difference d = compare(plain, fast);
        EXPECT_LE(d.largest, 64);
    }
}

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
                    disc("twinkle", {20.3, 15.7}, 1.5), disc("halo", {30.6, 20.2}, 6),
                    disc("cut_by_the_edge", {58, 2}, 6), star("head", {20.3, 18.6}, 5.9),
                    star("rocket", {30.55, 20.1}, 8)};
    return all;
}

INSTANTIATE_TEST_SUITE_P(Fireworks, RasterShape, testing::ValuesIn(primitives()),
                         [](const auto& info) { return std::string(info.param.name); });

// What a frame is painted over: nothing, an opaque window, or pixels of
// every translucency (premultiplied, as the canvas holds them).
QImage background(const char* kind, QSize pixels, double scale)
{
    const std::string name(kind);
    QImage image(pixels, name == "opaque" ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(name == "opaque" ? QColor(9, 36, 46) : QColor(Qt::transparent));
    if (name == "translucent") {
        uint32_t state = 12345;
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                state = state * 1664525u + 1013904223u;
                const int a = int(state >> 24);
                line[x] = qRgba(int((state >> 16) & 0xff) * a / 255, int((state >> 8) & 0xff) * a / 255,
                                int(state & 0xff) * a / 255, a);
            }
        }
    }
    return image;
}

// The loops that paint several pixels at once paint exactly what the loops
// that paint one at a time do: each shape alone and whole frames, over
// every kind of background, at the scales displays use.
TEST(FireworksRaster, LanesPaintWhatOnePixelAtATimePaints)
{
    using Lanes = Ink::FireworksRaster::Lanes;
    const Fireworks show(showSeed);
    for (const char* under : {"clear", "opaque", "translucent"}) {
        for (double scale : {1.0, 1.5, 2.0}) {
            SCOPED_TRACE(testing::Message() << under << " at scale " << scale);
            for (const Primitive& shape : primitives()) {
                auto draw = [&](Lanes lanes) {
                    QImage image = background(under, QSize(int(60 * scale), int(40 * scale)), scale);
                    Ink::FireworksRaster raster(image, scale, QPointF(), image.rect());
                    raster.setLanes(lanes);
                    shape.raster(raster);
                    raster.flush(1);
                    return image;
                };
                EXPECT_EQ(draw(Lanes::vector), draw(Lanes::scalar)) << shape.name;
            }
            // Rockets with flashes, a young wide burst, the densest instant, reduced motion.
            const QSizeF size(480, 300);
            for (const auto& [time, reduced] : {std::pair{0.8, false}, {1.1, false}, {7.3, false}, {7.3, true}}) {
                auto draw = [&](Lanes lanes) {
                    QImage image = background(under, (size * scale).toSize(), scale);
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
    expectAlike(reference, drawn);

    // A painter moved and scaled by its caller paints the frame moved and scaled.
    auto moved = [&](auto&& draw) {
        return paint(size, 1, [&](QPainter& p) {
            p.translate(13.5, -7.25);
            p.scale(0.75, 0.75);
            draw(p);
        });
    };
    expectAlike(moved([&](QPainter& p) { Ink::fireworksPlain(p, show, 7.3, size, false); }),
                moved([&](QPainter& p) { Ink::fireworks(p, show, 7.3, size, false); }));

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
    expectAlike(fadedPlain, faded);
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
