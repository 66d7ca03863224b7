/*
 * Checks where lanterns hang, how they swing and what they and their cord look like once drawn.
 * Ink::anchors turns a width into evenly spaced hanging points, each with its own scale, phase and
 * period, and the first tests compare these and the resulting angles with the formulas. The later
 * tests render through Ink::bitmap and measure the ink, using the same anchors to find where the
 * cord should pass.
 */
#include "art/ink.h"
#include "art/lanterns.h"

#include "tests/support/pixels.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QRect>

#include <cmath>
#include <limits>
#include <numbers>
#include <ostream>

namespace lumora {
namespace {

using test::inkBounds;

// The mean x of the opaque pixels in the rows first … last.
double inkCentreX(const QImage& image, int first, int last)
{
    double sum = 0;
    int count = 0;
    for (int y = first; y <= last; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Counts only pixels at least half opaque, so faint shadow and soft edges don't pull
            // the mean.
            if (qAlpha(image.pixel(x, y)) >= 128) {
                sum += x;
                ++count;
            }
        }
    }
    // With no such pixel the result is NaN, which fails any EXPECT_NEAR, so a missing figure can't
    // pass as a centred one.
    return count > 0 ? sum / count : std::nan("");
}

// One width with the layout it should give. The spacing is the width divided by the count, and fit
// is the factor that shrinks lanterns in narrow cells.
struct Spacing {
    const char* name;
    double width;
    size_t count;
    double spacing;
    double fit;

    friend void PrintTo(const Spacing& row, std::ostream* out) { *out << row.name; }
};

class AnchorsTest : public testing::TestWithParam<Spacing> {};

TEST_P(AnchorsTest, SpacesCellsEvenlyAndAlternatesBigAndSmall)
{
    const Spacing& row = GetParam();
    const std::vector<LanternAnchor> anchors = Ink::anchors(row.width);
    // Stops on a wrong count, since the loop would otherwise compare anchors with the wrong
    // spacing.
    ASSERT_EQ(anchors.size(), row.count);
    for (size_t i = 0; i < anchors.size(); ++i) {
        SCOPED_TRACE(i);
        const LanternAnchor& a = anchors[i];
        const double phase = 2.134 * static_cast<double>(i);
        // Each anchor sits in the middle of its cell: with a spacing of 180 the second one is at
        // 1.5 × 180 = 270.
        EXPECT_DOUBLE_EQ(a.point.x(), (static_cast<double>(i) + 0.5) * row.spacing);
        EXPECT_DOUBLE_EQ(a.point.y(), 9 + 4 * std::sin(phase));
        EXPECT_GE(a.point.y(), 5);
        EXPECT_LE(a.point.y(), 13);
        EXPECT_DOUBLE_EQ(a.scale, (i % 2 == 0 ? 0.64 : 0.53) * row.fit);
        EXPECT_DOUBLE_EQ(a.phase, phase);
        EXPECT_DOUBLE_EQ(a.period, 4.8 + 0.43 * static_cast<double>(i % 4));
    }
}

// The counts fit the width over 180, rounded, with at least two: 450 gives 2.5 and so 3, while 100
// still gives 2. Its 50-point cells are under 90, so the scale drops by 50/90. Zero keeps two
// anchors but shrinks them to nothing.
INSTANTIATE_TEST_SUITE_P(Widths, AnchorsTest,
                         testing::Values(Spacing{"display", 1440, 8, 180, 1},
                                         Spacing{"roundsDownToTwo", 400, 2, 200, 1},
                                         Spacing{"halfRoundsUp", 450, 3, 150, 1},
                                         Spacing{"justUnderThree", 539, 3, 539.0 / 3, 1},
                                         Spacing{"halfRoundsUpToTen", 1710, 10, 171, 1},
                                         Spacing{"narrowShrinks", 100, 2, 50, 50.0 / 90},
                                         Spacing{"nothingLeft", 0, 2, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LanternsTest, DisplayWidthHangsTheFirstTwoWhereExpected)
{
    const std::vector<LanternAnchor> anchors = Ink::anchors(1440);
    EXPECT_EQ(anchors[0].point, QPointF(90, 9));
    EXPECT_DOUBLE_EQ(anchors[1].point.x(), 270);
    EXPECT_DOUBLE_EQ(anchors[1].point.y(), 9 + 4 * std::sin(2.134));
    // Four periods in turn: neighbours never swing in step.
    EXPECT_DOUBLE_EQ(anchors[4].period, 4.8);
    // Index 7 takes the last of the four periods: 4.8 + 3 × 0.43 = 6.09.
    EXPECT_DOUBLE_EQ(anchors[7].period, 6.09);
}

TEST(LanternsTest, NoLanternsForAWidthThatIsNoLength)
{
    // A negative, infinite or NaN width gives an empty list, unlike a width of zero, which still
    // gives two anchors.
    EXPECT_TRUE(Ink::anchors(-1).empty());
    EXPECT_TRUE(Ink::anchors(std::numeric_limits<double>::infinity()).empty());
    EXPECT_TRUE(Ink::anchors(std::nan("")).empty());
}

TEST(LanternsTest, AngleStaysWithinItsSwingAndRepeatsEveryPeriod)
{
    for (const LanternAnchor& anchor : Ink::anchors(1440)) {
        double largest = 0;
        // Thirty seconds cover even the longest period, 6.09, more than four times, and steps of
        // 0.01 pass close enough to each peak for the check on the full swing.
        for (double t = 0; t < 30; t += 0.01) {
            const double angle = anchor.angle(t);
            largest = std::max(largest, std::abs(angle));
            EXPECT_LE(std::abs(angle), 0.085 + 1e-12);
            EXPECT_NEAR(anchor.angle(t + anchor.period), angle, 1e-9);
        }
        EXPECT_NEAR(largest, 0.085, 1e-4);  // it does reach the full swing
        EXPECT_DOUBLE_EQ(anchor.angle(0), 0.085 * std::sin(anchor.phase));
    }
    // Phase 0 and period 4 make the angle easy to follow: at t = 1 the sine is at its top, and at
    // t = 3 at its bottom.
    const LanternAnchor a{{0, 0}, 1, 0, 4};
    EXPECT_NEAR(a.angle(1), 0.085, 1e-12);  // a quarter period in: the far right of the swing
    EXPECT_NEAR(a.angle(3), -0.085, 1e-12);
}

TEST(LanternsTest, LargestLanternFitsItsBoxBelowTheHangingPoint)
{
    // Hung at (100, 10) at the largest scale, at scale 2 pixels per point.
    const QImage image = Ink::bitmap({200, 140}, 2, [](QPainter& p) { Ink::lantern(p, 100, 10, 0.64, 0); });
    // The low threshold of 8 counts faint pixels too, so the limits below hold for nearly
    // everything drawn. They are in points, doubled for the scale.
    const QRect ink = inkBounds(image, 8);
    ASSERT_FALSE(ink.isNull());
    EXPECT_GE(ink.left(), 2 * (100 - 42));
    EXPECT_LE(ink.right(), 2 * (100 + 42));
    EXPECT_GE(ink.top(), 2 * (10 - 1.5));  // the round cap of the cord
    EXPECT_LE(ink.bottom(), 2 * (10 + 98));
    // The figure itself: body 90 × 0.64 wide, tassel down to about 124 × 0.64.
    EXPECT_LE(ink.left(), 2 * (100 - 28));
    // Half of 90 × 0.64 is 28.8 points and 124 × 0.64 is about 79, so 28 and 77 are lower limits
    // that leave a little room.
    EXPECT_GE(ink.right(), 2 * (100 + 28));
    EXPECT_GE(ink.bottom(), 2 * (10 + 77));
    // Symmetric about its cord.
    EXPECT_NEAR((ink.left() + ink.right()) / 2.0, 2 * 100, 3);
}

TEST(LanternsTest, TurnsClockwiseAboutItsHangingPoint)
{
    auto draw = [](double angle) {
        return Ink::bitmap({200, 140}, 1, [&](QPainter& p) { Ink::lantern(p, 100, 10, 1, angle); });
    };
    const QImage still = draw(0);
    const QImage swung = draw(0.085);
    // The cord's top stays put while the tassel (y 95 … 125 at scale 1) moves left.
    EXPECT_NEAR(inkCentreX(swung, 11, 13), inkCentreX(still, 11, 13), 1);
    // These rows lie 95 to 115 below the hanging point, about 105 on average, so the expected
    // shift is 105 × sin 0.085, roughly 9 pixels to the left.
    const double shift = inkCentreX(swung, 105, 125) - inkCentreX(still, 105, 125);
    EXPECT_NEAR(shift, -std::sin(0.085) * 105, 3);
}

TEST(LanternsTest, CordJoinsTheHangingPointsAndSagsBetweenThem)
{
    const double width = 1440;
    const QImage image = Ink::bitmap({width, Ink::stringHeight}, 1, [&](QPainter& p) { Ink::drawString(p, width); });
    // Averages the pixel centres of one column weighted by alpha, which finds the middle of the
    // cord more finely than whole pixels.
    auto cordY = [&](int x) {
        double sum = 0;
        double weight = 0;
        for (int y = 0; y < image.height(); ++y) {
            const int a = qAlpha(image.pixel(x, y));
            sum += a * (y + 0.5);
            weight += a;
        }
        return weight > 0 ? sum / weight : std::nan("");
    };
    const std::vector<LanternAnchor> anchors = Ink::anchors(width);
    for (size_t i = 0; i + 1 < anchors.size(); ++i) {
        SCOPED_TRACE(i);
        const QPointF a = anchors[i].point;
        // Half-way along a cubic each control point weighs 3/8, so two of them 13 lower pull the
        // curve down by 3/4 × 13 = 9.75.
        const QPointF b = anchors[i + 1].point;
        EXPECT_NEAR(cordY(static_cast<int>(a.x())), a.y(), 1);
        // A cubic with both control points 13 below its ends is 9.75 below the chord half-way.
        EXPECT_NEAR(cordY(static_cast<int>((a.x() + b.x()) / 2)), (a.y() + b.y()) / 2 + 9.75, 1);
    }
    // Both ends run off the strip near its top.
    EXPECT_NEAR(cordY(0), 2.5, 1.5);
    EXPECT_NEAR(cordY(static_cast<int>(width) - 1), 2.5, 1.5);
}

TEST(LanternsTest, DrawingLeavesThePainterAsItWas)
{
    // The checks run inside the callback, while the painter is still active; the image itself
    // isn't used. The translation gives the transform something to lose.
    Ink::bitmap({300, 140}, 1, [](QPainter& p) {
        p.translate(5, 7);
        const QTransform before = p.transform();
        Ink::lantern(p, 100, 10, 0.64, 0.05);
        Ink::drawString(p, 300);
        EXPECT_EQ(p.transform(), before);
        EXPECT_DOUBLE_EQ(p.opacity(), 1);
        EXPECT_EQ(p.compositionMode(), QPainter::CompositionMode_SourceOver);
        EXPECT_FALSE(p.hasClipping());
    });
}

}  // namespace
}  // namespace lumora
