/*
 * Paints single frames of the rain into images and judges them by their pixels: where ink lies,
 * how opaque it is, and when it comes and goes. A test sets up a Round, taps it to record catches,
 * then hands it to frame() with an instant; painting takes the round as const, so one prepared
 * round can serve many instants. LoneCatch and catchAlone() search seeds until a catch has empty
 * surroundings, so that its burst and card can be measured alone. Other tests compare drawRain
 * with drawRainDirect, partly through blurred(), or hold the painted pixels against the rectangles
 * of rainBounds().
 */
#include "art/rain.h"

#include "art/ink.h"
#include "art/sprites.h"
#include "core/round.h"

#include "tests/support/image_difference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <cmath>
#include <vector>

namespace lumora {
namespace {

using test::difference;

// A 5 × 5 box blur: sprites are placed to the nearest device pixel, so their
// edges may sit half a pixel from a direct draw's; blurred, only differences
// of colour, size or place of whole figures remain.
QImage blurred(const QImage& image)
{
    const int r = 2;
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int pass = 0; pass < 2; ++pass) {
        // Each pass reads from this copy and writes to out, whose first scanLine() call detaches
        // the shared data. Reading and writing one image would feed already averaged pixels into
        // their neighbours' sums.
        const QImage in = out;
        for (int y = 0; y < in.height(); ++y) {
            for (int x = 0; x < in.width(); ++x) {
                int sum[4] = {};
                int n = 0;
                for (int k = -r; k <= r; ++k) {
                    const int sx = pass == 0 ? x + k : x;
                    const int sy = pass == 0 ? y : y + k;
                    // Samples beyond the border are left out and n counts the rest, so a corner
                    // pixel averages 3 samples per pass instead of 5 and the border does not
                    // darken.
                    if (sx < 0 || sy < 0 || sx >= in.width() || sy >= in.height()) continue;
                    const QRgb c = reinterpret_cast<const QRgb*>(in.constScanLine(sy))[sx];
                    sum[0] += qRed(c);
                    sum[1] += qGreen(c);
                    sum[2] += qBlue(c);
                    sum[3] += qAlpha(c);
                    ++n;
                }
                // All four sums are divided by the same n and rounded down, so no colour exceeds
                // its alpha and the pixel stays valid in the premultiplied format. Premultiplied
                // sums also keep transparent pixels from adding colour.
                reinterpret_cast<QRgb*>(out.scanLine(y))[x] = qRgba(sum[0] / n, sum[1] / n, sum[2] / n, sum[3] / n);
            }
        }
    }
    return out;
}

// Paints one instant into a fresh image. Sizes and positions are in points; the helpers below turn
// points into pixels with the image's devicePixelRatio. The direct flag selects the reference
// drawing for comparisons.
QImage frame(QSizeF size, double scale, const Round& round, double at, bool reduced, Language language,
             bool direct = false)
{
    return Ink::bitmap(size, scale, [&](QPainter& p) {
        if (direct)
            Ink::drawRainDirect(p, size, round, at, reduced, language);
        else
            Ink::drawRain(p, size, round, at, reduced, language);
    });
}

// Fully opaque means an alpha of exactly 255, with no tolerance. The point is in points, is cut
// down to a whole pixel, and must lie inside the image.
bool opaqueAt(const QImage& image, QPointF point)
{
    const double r = image.devicePixelRatio();
    return qAlpha(image.pixel(int(point.x() * r), int(point.y() * r))) == 255;
}

// Looks at a square, not a circle: radius 20 at one pixel a point covers 41 × 41 pixels. Pixels
// outside the image are skipped, so a square wholly outside counts as clear.
bool clearAround(const QImage& image, QPointF point, double radius)
{
    const double r = image.devicePixelRatio();
    for (int y = int((point.y() - radius) * r); y <= int((point.y() + radius) * r); ++y)
        for (int x = int((point.x() - radius) * r); x <= int((point.x() + radius) * r); ++x)
            if (image.rect().contains(x, y) && qAlpha(image.pixel(x, y)) != 0) return false;
    return true;
}

// The painted pixels of `image` outside every one of `bounds` (in points).
int strayPixels(const QImage& image, const std::vector<QRectF>& bounds)
{
    const double scale = image.devicePixelRatio();
    QRegion inside;
    // toAlignedRect() rounds outward to whole pixels, so a figure ending at a fraction of a pixel
    // keeps its antialiased edge inside. Overlapping bounds merge in the region.
    for (const QRectF& r : bounds) inside += QRectF(r.topLeft() * scale, r.size() * scale).toAlignedRect();
    int stray = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) != 0 && !inside.contains(QPoint(x, y))) ++stray;
    }
    return stray;
}

// A round with one envelope caught where nothing else is near it, well
// inside the view, so its burst and card can be looked at alone.
std::optional<Catch> catchAlone(Round& round, Size view, double from = 0,
                                const std::function<bool(const Packet&)>& wanted = {}, bool reduced = false)
{
    // Steps through the round in hundredths of a second and stops at the first catch that fits.
    // The round passed in is changed by that catch, which is why the caller draws the same object
    // afterwards.
    for (double t = from; t < 19; t += 0.01) {
        const auto visible = round.visible(t, view, reduced);
        for (const auto& [packet, pose] : visible) {
            // These margins also fix where the card goes. In a 1440 × 900 view a catch has y at
            // most 700, and 700 + 160 < 900 puts the card below it; x from 230 to 1210 keeps the
            // card, 215 points to each side, from being pushed sideways.
            if (pose.center.y < 130 || pose.center.y > view.height - 200) continue;
            if (pose.center.x < 230 || pose.center.x > view.width - 230) continue;
            if (wanted && !wanted(packet)) continue;
            const bool alone = std::all_of(visible.begin(), visible.end(), [&](const auto& other) {
                return other.first.id == packet.id ||
                       std::hypot(other.second.center.x - pose.center.x, other.second.center.y - pose.center.y) > 260;
            });
            // Nothing may enter the burst's or the card's place either.
            bool quiet = alone;
            // The look ahead covers 2.2 s because the card stays for 2.15 s. The packet to be
            // caught is left out by its id, since it will not be falling any more.
            for (double later = t; quiet && later < t + 2.2; later += 0.1)
                for (const auto& [p2, pose2] : round.visible(later, view, reduced))
                    if (p2.id != packet.id && std::abs(pose2.center.y - pose.center.y) < 250 &&
                        std::abs(pose2.center.x - pose.center.x) < 290)
                        quiet = false;
            // The order matters: tap() records a catch in the round, so it runs only once the
            // place is known to be quiet. If the tap takes nothing, the search goes on with the
            // next envelope.
            if (quiet && round.tap(pose.center, t, view, reduced)) return round.catches().back();
        }
    }
    return std::nullopt;
}

// A round holding exactly the one catch that catchAlone() made, ready to be drawn. Each seed
// starts from a new Round. The reduced flag should match that of the frames drawn later, because
// the envelopes' poses are asked for with it.
struct LoneCatch {
    QSizeF size{1440, 900};
    Round round{7};
    Catch caught;

    explicit LoneCatch(const std::function<bool(const Packet&)>& wanted = {}, bool reduced = false)
    {
        for (uint64_t seed = 7; seed < 400; ++seed) {
            round = Round(seed);
            if (auto c = catchAlone(round, fromQt(size), 0, wanted, reduced)) {
                caught = *c;
                return;
            }
        }
        // A constructor cannot use the fatal assertions, which return from the function. This one
        // only records the failure, so the test is marked as failed but its body still runs, with
        // caught left as it was initialized.
        ADD_FAILURE() << "no round with a lone catch";
    }
};

struct CounterCase {
    const char* name;
    size_t caught;
    Language language;
    const char* text;
};
// GoogleTest finds this overload through the namespace of its argument and prints the case's name
// in messages instead of the bytes of the struct.
void PrintTo(const CounterCase& c, std::ostream* out) { *out << c.name; }

class CounterText : public testing::TestWithParam<CounterCase> {};

TEST_P(CounterText, ReadsAsWrittenWithFourSpacesAroundTheDot)
{
    EXPECT_EQ(Ink::rainCounterText(GetParam().caught, GetParam().language).toStdString(), GetParam().text);
}

// The lambda's result becomes the last part of each test's name, so the names must be unique and
// made of letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Rain, CounterText,
    testing::Values(CounterCase{"EnglishNone", 0, Language::english, "0 caught    ·    Esc to finish"},
                    CounterCase{"SimplifiedSeven", 7, Language::simplified, "接住 7 个    ·    Esc 结束"},
                    CounterCase{"TraditionalTwelve", 12, Language::traditional, "接住 12 個    ·    Esc 結束"},
                    CounterCase{"EnglishMany", 48, Language::english, "48 caught    ·    Esc to finish"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RainFrame, TheCounterIsAPillAboveTheBottomEdgeInTheLanguage)
{
    const Round round(1);
    const QSizeF size(500, 300);
    // After the round nothing falls: the counter is alone.
    const QImage english = frame(size, 1, round, 20, false, Language::english);
    QRect box;
    // Grows the box by each pixel more than half opaque; uniting with the initial null rectangle
    // simply gives the first pixel. The threshold drops faint antialiased edges that would widen
    // the box.
    for (int y = 0; y < english.height(); ++y)
        for (int x = 0; x < english.width(); ++x)
            if (qAlpha(english.pixel(x, y)) > 128) box |= QRect(x, y, 1, 1);
    EXPECT_NEAR(box.center().x(), 250, 1);
    EXPECT_NEAR(box.center().y(), 300 - 33, 1);
    EXPECT_NEAR(box.width(), 202, 2);
    EXPECT_NEAR(box.height(), 36, 2);
    // 95 points left of the centre is about 6 points inside the pill's left end, before the text
    // starts. pixelColor() gives the colour with alpha divided out, so it compares directly with
    // the opaque dark ink.
    const QColor pill = english.pixelColor(250 - 95, 267);
    EXPECT_NEAR(pill.red(), Ink::dark().red(), 2);
    EXPECT_NEAR(pill.green(), Ink::dark().green(), 2);
    EXPECT_NEAR(pill.blue(), Ink::dark().blue(), 2);
    EXPECT_NEAR(pill.alphaF(), 0.9, 0.01) << "dark at alpha 0.9";

    const QImage simplified = frame(size, 1, round, 20, false, Language::simplified);
    const QImage traditional = frame(size, 1, round, 20, false, Language::traditional);
    EXPECT_NE(english, simplified);
    EXPECT_NE(simplified, traditional) << "个 and 個";
}

TEST(RainFrame, WithoutCatchesDrawsOnlyEnvelopesAndTheCounter)
{
    const Round round(99);
    const QSizeF size(720, 450);
    const Size view = fromQt(size);
    for (bool reduced : {false, true}) {
        const double at = 6;
        const QImage image = frame(size, 1, round, at, reduced, Language::english);
        // The counter's place: the pill of about 202 × 36 points centred 33 above the bottom edge,
        // with one point to spare on each side. Here that is x from 258 to 462 and y from 398 to
        // 436.
        QRegion allowed(QRect(360 - 102, 450 - 33 - 19, 204, 38));
        for (const auto& [packet, pose] : round.visible(at, view, reduced)) {
            // The envelope image and its sparkles, 0.75 w from the centre at most.
            const double reach = pose.width * 0.8;
            allowed += QRectF(pose.center.x - reach, pose.center.y - reach, 2 * reach, 2 * reach).toAlignedRect();
        }
        int stray = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) != 0 && !allowed.contains(QPoint(x, y))) ++stray;
        EXPECT_EQ(stray, 0) << "reduced " << reduced;
    }
}

TEST(RainFrame, EnvelopesTwinkleUnlessMotionIsReduced)
{
    const Round round(99);
    const QSizeF size(720, 450);
    const Size view = fromQt(size);
    for (bool reduced : {false, true}) {
        const double at = 6;
        const QImage image = frame(size, 2, round, at, reduced, Language::english);
        int lit = 0;
        int checked = 0;
        for (const auto& [packet, pose] : round.visible(at, view, reduced)) {
            if (pose.alpha < 0.5) continue;
            // The fixed small star at (−56, 40) of the envelope's space.
            QTransform t;
            // QTransform applies the last call first: a point is scaled, then turned, then moved.
            // With a width of 50 the star lies 28 points left of the centre and 20 below it before
            // the turn.
            t.translate(pose.center.x, pose.center.y);
            t.rotateRadians(pose.angle);
            t.scale(pose.width / 100, pose.width / 100);
            const QPointF star = t.map(QPointF(-56, 40));
            if (!QRectF(0, 0, 720, 450).contains(star)) continue;
            const auto visible = round.visible(at, view, reduced);
            // Another envelope within its own width of the star could hide it or lend its own
            // bright pixels, so such stars prove nothing and are skipped.
            const bool covered = std::any_of(visible.begin(), visible.end(), [&](const auto& other) {
                return other.first.id != packet.id &&
                       std::hypot(other.second.center.x - star.x(), other.second.center.y - star.y()) < other.second.width;
            });
            if (covered) continue;
            ++checked;
            // An ivory star, or at most the envelope's dark shadow.
            if (image.pixelColor((star * 2).toPoint()).green() > 150) ++lit;
        }
        // Without enough stars to look at, the reduced case would pass by finding nothing lit
        // among nothing checked.
        ASSERT_GT(checked, 2);
        if (reduced)
            EXPECT_EQ(lit, 0);
        else
            EXPECT_EQ(lit, checked);
    }
}

TEST(RainFrame, ABurstLivesFor092SecondsAndTheCardFor215)
{
    const LoneCatch scene;
    const Catch& c = scene.caught;
    const QPointF point = toQt(c.point);
    // Just above the seal: the open envelope's face, or its letter.
    const double width = scene.size.width();
    const double height = scene.size.height();
    // The burst scales with the view's height up to 690 points, so at 900 the factor is 1 and the
    // probe lies 30 points above the catch.
    const QPointF face = point + QPointF(0, -30 * std::min(height / 690, 1.0));
    const double m = std::min((width - 16) / 430, 1.0);
    // Repeats the card's placement to know where to look: 116 below the catch if there is room,
    // else 150 above but no higher than 52. The factor m shrinks this in views narrower than 446
    // points; at 1440 it is 1.
    const double cardY = height > c.point.y + 160 * m ? c.point.y + 116 * m : std::max(c.point.y - 150 * m, 52 * m);
    const double cardX = std::clamp(c.point.x, 215 * m, width - 215 * m);
    const QPointF plate(cardX - 200 * m, cardY);  // inside the plate, clear of its text

    const QImage start = frame(scene.size, 1, scene.round, c.time, false, Language::english);
    EXPECT_TRUE(opaqueAt(start, face)) << "alpha 2.76 draws at full opacity";
    EXPECT_TRUE(opaqueAt(start, plate));
    EXPECT_EQ(start.pixelColor(plate.toPoint()), Ink::paper());

    // The alphas quoted in these messages fit 3 · (0.92 − age): 2.76 at the catch, capped to
    // opaque, and 0.21 after 0.85 s. That is why any ink at all is accepted here rather than a
    // given opacity.
    const QImage late = frame(scene.size, 1, scene.round, c.time + 0.85, false, Language::english);
    EXPECT_FALSE(clearAround(late, point, 2)) << "faint, at alpha 0.21";
    const QImage gone = frame(scene.size, 1, scene.round, c.time + 0.92, false, Language::english);
    EXPECT_TRUE(clearAround(gone, point, 20)) << "the burst has ended";
    EXPECT_TRUE(opaqueAt(gone, plate)) << "the card stays";

    const QImage fading = frame(scene.size, 1, scene.round, c.time + 2.0, false, Language::english);
    // Plate and shadow are each drawn at alpha 0.525: the plate over its own shadow.
    const double alpha = 0.15 * 3.5;
    // With alpha 0.525 the shadow beneath contributes 0.3 · 0.525 = 0.1575, so the expected value
    // is 1 − 0.475 · 0.8425 ≈ 0.60. Comparing with 0.525 alone would miss the shadow.
    EXPECT_NEAR(fading.pixelColor(plate.toPoint()).alphaF(), 1 - (1 - alpha) * (1 - 0.3 * alpha), 0.03);
    const QImage over = frame(scene.size, 1, scene.round, c.time + 2.15, false, Language::english);
    EXPECT_TRUE(clearAround(over, plate, 3));

    // The round already holds the catch at this point, so this shows that a catch later than the
    // drawn instant puts no card on the screen.
    const QImage before = frame(scene.size, 1, scene.round, c.time - 0.001, false, Language::english);
    EXPECT_TRUE(clearAround(before, plate, 3)) << "nothing before the catch";
}

TEST(RainFrame, ReducedBurstsAreTheEnvelopeAloneAtRestingSize)
{
    const LoneCatch scene({}, true);
    const Catch& c = scene.caught;
    const double at = c.time + 0.1;
    const QImage image = frame(scene.size, 1, scene.round, at, true, Language::english);
    // Scale min(900 / 690, 1) = 1: the body is 100 points wide; no coins beyond it.
    ASSERT_EQ(scene.size.height(), 900);
    const double half = 50;
    // The window reaches 150 points to each side, three times the half width of the body, so a
    // coin flying out would widen the box and fail the test. Counting only alphas above 128 leaves
    // soft shadows out.
    QRect box;
    // Above the card, which hangs 116 points below.
    for (int y = int(c.point.y - 130); y < int(c.point.y + 50); ++y)
        for (int x = int(c.point.x - 150); x < int(c.point.x + 150); ++x)
            if (qAlpha(image.pixel(x, y)) > 128) box |= QRect(x, y, 1, 1);
    EXPECT_NEAR(box.left(), c.point.x - half, 2);
    EXPECT_NEAR(box.right(), c.point.x + half, 2);
    EXPECT_NEAR(box.top(), c.point.y - 96, 2);
}

TEST(RainFrame, TheCardPrintsTheScriptOfTheLanguage)
{
    // The catch must carry a wish that differs between the two scripts; with a wish written alike
    // in both, the last comparison would fail although the card is right.
    const LoneCatch scene([](const Packet& packet) { return packet.wish.simplified != packet.wish.traditional; });
    const Catch& c = scene.caught;
    const double at = c.time + 1.0;  // the burst is over, the card shows
    const double cardY = 900 > c.point.y + 160 ? c.point.y + 116 : std::max(c.point.y - 150, 52.0);
    // Only the card's area is compared. The counter's words change with the language too, so whole
    // frames in english and simplified would differ even with equal cards.
    const QRect card = QRectF(std::clamp(c.point.x, 215.0, 1440 - 215.0) - 205, cardY - 35, 410, 70).toAlignedRect();
    const QImage english = frame(scene.size, 1, scene.round, at, false, Language::english).copy(card);
    const QImage simplified = frame(scene.size, 1, scene.round, at, false, Language::simplified).copy(card);
    const QImage traditional = frame(scene.size, 1, scene.round, at, false, Language::traditional).copy(card);
    EXPECT_EQ(english, simplified) << "english cards print the simplified script";
    EXPECT_NE(simplified, traditional);
}

TEST(RainFrame, OnlyTheNewestTwelveCatchesBurst)
{
    // Thirteen catches within 0.9 s under reduced motion, where a burst is the
    // open envelope alone; the oldest catch far from everything else.
    const QSizeF size(1440, 900);
    const Size view = fromQt(size);
    const auto near = [](Point a, Point b) { return std::abs(a.x - b.x) < 120 && std::abs(a.y - b.y) < 180; };
    for (uint64_t seed = 1; seed < 100; ++seed) {
        Round round(seed);
        const std::optional<Catch> first = catchAlone(round, view, 3, {}, true);
        if (!first) continue;
        const double at = first->time + 0.9;
        for (int k = 1; k < 13; ++k) {
            // The twelve later taps come 0.065 to 0.78 s after the first. At the drawn instant the
            // first catch is 0.9 s old, still short of the 0.92 s a burst lives, so only the limit
            // of twelve can remove it.
            const double t = first->time + k * 0.065;
            auto visible = round.visible(t, view, true);
            std::erase_if(visible, [](const auto& entry) { return entry.second.alpha < 0.2; });
            const auto farthest = std::max_element(visible.begin(), visible.end(), [&](const auto& a, const auto& b) {
                const auto distance = [&](const Pose& pose) {
                    return std::hypot(first->point.x - pose.center.x, first->point.y - pose.center.y);
                };
                return distance(a.second) < distance(b.second);
            });
            // Taking the envelope farthest from the first catch keeps the later bursts away from
            // it. With no envelope in view nothing is tapped, and the count below rejects the
            // seed.
            if (farthest != visible.end()) round.tap(farthest->second.center, t, view, true);
        }
        const auto& catches = round.catches();
        // A tap may take nothing, so the count is checked afterwards and the next seed is tried
        // unless there are exactly thirteen catches.
        if (catches.size() != 13) continue;
        bool clear = true;
        // Index 0 is the first catch itself. Any other burst or falling envelope near it would
        // leave ink there and hide whether its own burst is gone.
        for (size_t i = 1; i < catches.size(); ++i) clear = clear && !near(catches[i].point, first->point);
        for (const auto& [packet, pose] : round.visible(at, view, true)) clear = clear && !near(pose.center, first->point);
        const Point newest = catches.back().point;
        const double cardY = 900 > newest.y + 160 ? newest.y + 116 : std::max(newest.y - 150, 52.0);
        const double cardX = std::clamp(newest.x, 215.0, 1440 - 215.0);
        // The newest catch's card could cover the place too. Its centre must be at least 235
        // points away sideways, 20 more than the card's half width, or at least 65 points away in
        // height.
        clear = clear && !(std::abs(cardX - first->point.x) < 235 && std::abs(cardY - first->point.y) < 65);
        if (!clear) continue;

        const QImage image = frame(size, 1, round, at, true, Language::english);
        EXPECT_TRUE(clearAround(image, toQt(first->point), 5)) << "the thirteenth-newest catch";
        int shown = 0;
        for (size_t i = 1; i < catches.size(); ++i)
            if (!clearAround(image, toQt(catches[i].point), 5)) ++shown;
        EXPECT_EQ(shown, 12);
        // With one catch fewer the first one still bursts, faintly.
        Round twelve(seed);
        // Replays the first twelve catches, at their recorded places and times, on a fresh round
        // of the same seed. The oldest is now within the limit and draws at about 3 · 0.02 = 0.06,
        // faint but not clear.
        for (size_t i = 0; i < 12; ++i) twelve.tap(catches[i].point, catches[i].time, view, true);
        ASSERT_EQ(twelve.catches().size(), 12u);
        const QImage fewer = frame(size, 1, twelve, at, true, Language::english);
        EXPECT_FALSE(clearAround(fewer, toQt(first->point), 5));
        return;
    }
    FAIL() << "no round with a lone thirteenth catch";
}

TEST(RainFrame, IsAPureFunctionOfItsArguments)
{
    const LoneCatch scene;
    const double at = scene.caught.time + 0.2;
    // At 0.2 s both the burst and the card are on screen. The images must be equal to the last
    // bit, so nothing kept from the first drawing may show in the second.
    const QImage first = frame(scene.size, 2, scene.round, at, false, Language::simplified);
    const QImage second = frame(scene.size, 2, scene.round, at, false, Language::simplified);
    EXPECT_EQ(first, second);
}

TEST(RainFrame, CachedFiguresPaintWhatTheirPathsPaint)
{
    // A busy round: twelve bursts at every stage of their life, a card, the counter.
    const QSizeF size(720, 450);
    const Size view = fromQt(size);
    Round round(20260217);
    const double at = 9;
    for (int k = 0; k < 12; ++k) {
        // The taps run from 8.1 to 8.925 s, which makes the bursts 0.9 down to 0.075 s old at the
        // instant 9. The modulo below moves on to another envelope with each tap.
        const double t = at - 0.9 + k * 0.075;
        const auto visible = round.visible(t, view, false);
        if (!visible.empty()) round.tap(visible[static_cast<size_t>(k) % visible.size()].second.center, t, view, false);
    }
    ASSERT_GE(round.catches().size(), 10u);
    struct Instant {
        double at;
        bool reduced;
        double scale;
    };
    // The instants pick different stages: at 9.05 the tap of 8.1 is already past 0.92 s, and at
    // 10.9 all bursts are over. If the last tap took, its card is then 1.975 s old and fading.
    for (const Instant& instant : {Instant{at, false, 2}, Instant{at + 0.05, false, 2}, Instant{at, true, 2},
                                   Instant{at + 0.31, false, 1}, Instant{at + 1.9, false, 2}}) {
        const QImage fast = frame(size, instant.scale, round, instant.at, instant.reduced, Language::english);
        const QImage direct = frame(size, instant.scale, round, instant.at, instant.reduced, Language::english, true);
        // The raw comparison has the looser mean, since edges may shift by part of a pixel. The
        // blurred one removes such shifts and can therefore be held to tighter limits on the mean
        // and on single outliers.
        const test::ImageDifference sharp = difference(fast, direct);
        const test::ImageDifference d = difference(blurred(fast), blurred(direct));
        EXPECT_LT(sharp.mean, 1.5) << instant.at << " reduced " << instant.reduced;
        EXPECT_LT(d.mean, 0.6) << instant.at << " reduced " << instant.reduced;
        EXPECT_LT(d.percentile(0.995), 24) << instant.at << " reduced " << instant.reduced;
        // A missing coin or a wrong colour shows far above this.
        EXPECT_LT(d.largest(), 96) << instant.at << " reduced " << instant.reduced;
    }
}

// Still envelopes are copied from sprites made at their own turn and
// sub-pixel place. Whatever the scale, turn or fade, the ink must land
// where the direct draw puts it (a clipped
// corner, a wrong turn or place shows as ink without a match nearby) and
// weigh the same (a fade applied twice or not at all changes the weight).
TEST(RainFrame, StillEnvelopesCopiedTurnedMatchTheirDraw)
{
    const QSizeF size(720, 450);
    const Size view = fromQt(size);
    const Round round(5);
    // These gather what the chosen instants really contain, and the checks at the end require it.
    // Angles are in radians, so 0.21 is a turn of about 12 degrees; without turned and fading
    // envelopes the comparisons would prove little.
    double lowest = 0;
    double highest = 0;
    bool fading = false;
    for (double scale : {1.0, 1.5, 2.0}) {
        for (double at : {2.0, 7.5, 13.0, 18.5}) {
            for (const auto& [packet, pose] : round.visible(at, view, true)) {
                lowest = std::min(lowest, pose.angle);
                highest = std::max(highest, pose.angle);
                fading = fading || pose.alpha < 1;
            }
            const QImage fast = frame(size, scale, round, at, true, Language::english);
            const QImage direct = frame(size, scale, round, at, true, Language::english, true);
            // Ink of one without ink of the other within a pixel.
            const auto unmatched = [](const QImage& a, const QImage& b) {
                // Counts the pixels of a with an alpha of at least 64 that have no ink of b in the
                // 3 × 3 pixels around them. It works in one direction only: a clipped corner shows
                // with the direct image first, stray ink with the fast image first, so both orders
                // are checked.
                int count = 0;
                for (int y = 0; y < a.height(); ++y)
                    for (int x = 0; x < a.width(); ++x) {
                        if (qAlpha(a.pixel(x, y)) < 64) continue;
                        bool near = false;
                        for (int dy = -1; dy <= 1 && !near; ++dy)
                            for (int dx = -1; dx <= 1 && !near; ++dx)
                                near = b.valid(x + dx, y + dy) && qAlpha(b.pixel(x + dx, y + dy)) > 0;
                        if (!near) ++count;
                    }
                return count;
            };
            EXPECT_EQ(unmatched(direct, fast), 0) << "scale " << scale << " at " << at;
            EXPECT_EQ(unmatched(fast, direct), 0) << "scale " << scale << " at " << at;
            // The sum of all alphas notices what the position check cannot. An envelope at alpha
            // 0.5 faded twice would lie in the right place but weigh half as much.
            const auto weight = [](const QImage& image) {
                double sum = 0;
                for (int y = 0; y < image.height(); ++y)
                    for (int x = 0; x < image.width(); ++x) sum += qAlpha(image.pixel(x, y));
                return sum;
            };
            EXPECT_NEAR(weight(fast) / weight(direct), 1, 0.002) << "scale " << scale << " at " << at;
            const test::ImageDifference d = difference(blurred(fast), blurred(direct));
            EXPECT_LT(d.mean, 0.3) << "scale " << scale << " at " << at;
            EXPECT_LT(d.largest(), 48) << "scale " << scale << " at " << at;
        }
    }
    // The instants show the swing's extremes and envelopes fading in or out.
    EXPECT_LT(lowest, -0.21);
    EXPECT_GT(highest, 0.21);
    EXPECT_TRUE(fading);
}

TEST(RainFrame, FallsBackToPathsUnderATurnedPainter)
{
    const LoneCatch scene;
    const double at = scene.caught.time + 0.1;
    const auto turned = [&](bool direct) {
        return Ink::bitmap(scene.size, 1, [&](QPainter& p) {
            p.rotate(3);
            if (direct)
                Ink::drawRainDirect(p, scene.size, scene.round, at, false, Language::english);
            else
                Ink::drawRain(p, scene.size, scene.round, at, false, Language::english);
        });
    };
    // No blur and a tight limit: under the turned painter both calls are expected to draw from
    // paths, so there is no sprite placement to allow for.
    const test::ImageDifference d = difference(turned(false), turned(true));
    EXPECT_LT(d.mean, 0.2);
}

TEST(MenuImage, IsAnOutlinedEnvelopeWithAHoleInItsSeal)
{
    const QImage icon = Ink::menuImage(3);
    EXPECT_EQ(icon.size(), QSize(60, 54));
    EXPECT_DOUBLE_EQ(icon.devicePixelRatio(), 3);
    const auto alphaAt = [&](double x, double y) { return qAlpha(icon.pixel(int(x * 3), int(y * 3))); };
    EXPECT_EQ(alphaAt(10, 9.7), 0) << "the hole in the seal";
    EXPECT_EQ(alphaAt(8.1, 9.7), 255) << "the seal";
    EXPECT_EQ(alphaAt(10, 2.6), 255) << "the top edge";
    EXPECT_EQ(alphaAt(10, 14), 0) << "the body is only outlined";
    EXPECT_EQ(alphaAt(0.2, 0.2), 0);
    // The bitwise or of the channels is zero only if all three are. ASSERT ends the test at the
    // first coloured pixel instead of reporting up to 3240 of them.
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            ASSERT_EQ(qRed(icon.pixel(x, y)) | qGreen(icon.pixel(x, y)) | qBlue(icon.pixel(x, y)), 0) << "black only";
    const QImage standard = Ink::menuImage();
    EXPECT_EQ(standard.size(), QSize(60, 54)) << "the tray's icon is drawn at three pixels a point";
    EXPECT_DOUBLE_EQ(standard.devicePixelRatio(), 3);
    EXPECT_EQ(standard.deviceIndependentSize(), QSizeF(20, 18));
}

// Everything a frame paints lies inside its bounds: the rain view repaints
// only those, so a pixel outside would stay behind on screen.
TEST(RainBounds, HoldEveryPixelAFramePaints)
{
    struct Case {
        const char* name;
        double scale;
        bool reduced;
        Language language;
    };
    const Case cases[] = {
        {"1x", 1, false, Language::english},
        {"2x", 2, false, Language::traditional},
        {"1x reduced", 1, true, Language::simplified},
    };
    const QSizeF size(720, 450);
    const Size view = fromQt(size);
    for (const Case& c : cases) {
        // All catches are made before the first frame is drawn, so the early instants are painted
        // from a round that already holds later catches.
        Round round(20260217);
        // Catches near every edge, in quick succession: bursts, coins and
        // cards at the borders, the card above and below its catch.
        for (double t = 0.3; t < 12; t += 0.37) {
            const auto visible = round.visible(t, view, c.reduced);
            if (!visible.empty()) round.tap(visible[size_t(t * 10) % visible.size()].second.center, t, view, c.reduced);
        }
        ASSERT_GT(round.catches().size(), 10u) << c.name;
        // The last tap comes at 11.77 s. At 12.3 its burst and card can still be on screen, while
        // at 19.9 all bursts and cards are long over.
        for (double at : {0.5, 3.0, 5.15, 7.77, 11.4, 12.3, 19.9}) {
            const QImage image = frame(size, c.scale, round, at, c.reduced, c.language);
            EXPECT_EQ(strayPixels(image, Ink::rainBounds(size, round, at, c.reduced)), 0) << c.name << " at " << at;
        }
    }
}

// Coins and sparkles fly out and fall, the envelope swells and settles: at
// every instant of a burst's life its pixels lie inside its bounds, or the
// view's repaints would leave them behind.
TEST(RainBounds, HoldABurstThroughoutItsLife)
{
    for (bool reduced : {false, true}) {
        const LoneCatch scene({}, reduced);
        const Catch& c = scene.caught;
        // rainBounds() takes no scale and answers in points; strayPixels() converts to pixels. One
        // set of bounds must therefore hold at both scales, though the antialiased edges fall on
        // different pixels.
        for (double scale : {1.0, 2.0}) {
            for (double age = 0; age < 0.92; age += 0.04) {
                const double at = c.time + age;
                const QImage image = frame(scene.size, scale, scene.round, at, reduced, Language::english);
                EXPECT_EQ(strayPixels(image, Ink::rainBounds(scene.size, scene.round, at, reduced)), 0)
                    << "reduced " << reduced << ", scale " << scale << ", age " << age;
            }
        }
    }
}

// The pixel tests would also pass with repeated or needless rectangles. Counting them here makes
// sure that each figure adds one rectangle and no more.
TEST(RainBounds, NameEachFigureOnce)
{
    const QSizeF size(1440, 900);
    const Size view = fromQt(size);
    Round round(11);
    const auto visible = round.visible(6, view, false);
    ASSERT_FALSE(visible.empty());
    EXPECT_EQ(Ink::rainBounds(size, round, 6, false).size(), visible.size() + 1) << "envelopes and the counter";
    // The list in visible was taken before this tap and keeps the old count. With 10 envelopes
    // there were 11 bounds; now there are 9 envelopes, the burst, the card and the counter, 12 in
    // all.
    ASSERT_TRUE(round.tap(visible.front().second.center, 6, view, false));
    // The caught envelope left the sky; its burst and its card came.
    EXPECT_EQ(Ink::rainBounds(size, round, 6, false).size(), visible.size() - 1 + 3);
    // One second on, envelopes may have entered or left, so they are counted anew at 7 s. The two
    // added to them are the card and the counter.
    EXPECT_EQ(Ink::rainBounds(size, round, 6 + 1, false).size(), round.visible(7, view, false).size() + 2)
        << "the burst is over after 0.92 s, the card stays";
}

}  // namespace
}  // namespace lumora
