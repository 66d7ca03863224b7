/*
 * Checks where a falling envelope is at a given time. The view's size gives a base width, and
 * pose() combines it with the packet's scale, lane and phase to give a centre, angle and alpha, or
 * no pose outside the packet's life. With reduced motion the envelope stays in one place and fades
 * in and out instead of falling. The expected values repeat the formulas by hand, so changing a
 * constant in the motion means changing it here too.
 */
#include "core/packet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumora {
namespace {

struct BaseCase {
    const char* name;
    Size size;
    double expected;
};

class BaseWidth : public testing::TestWithParam<BaseCase> {};

// The width stays between 54 and 78, and only the 900 by 720 row falls between those limits. NaN
// must give 54; comparisons with NaN are false, so a plain clamp could let it through.
TEST_P(BaseWidth, IsClamped)
{
    EXPECT_DOUBLE_EQ(Packet::baseWidth(GetParam().size), GetParam().expected);
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(Views, BaseWidth,
                         testing::Values(BaseCase{"laptop", {1440, 900}, 78}, BaseCase{"small", {600, 400}, 54},
                                         BaseCase{"between", {900, 720}, 75}, BaseCase{"empty", {0, 0}, 54},
                                         BaseCase{"negative", {-100, 900}, 54}, BaseCase{"huge", {1e9, 1e9}, 78},
                                         BaseCase{"notANumber", {nan, 900}, 54},
                                         BaseCase{"infinite", {inf, inf}, 78}),
                         [](const auto& info) { return std::string(info.param.name); });

// A packet whose progress equals the elapsed time.
Packet unitPacket(double lane, double phase, double scale = 1)
{
    Packet packet;
    packet.start = 0;
    packet.length = 1;
    packet.lane = lane;
    packet.phase = phase;
    packet.scale = scale;
    return packet;
}

TEST(PacketPose, NormalMotionStartsJustAboveTheView)
{
    const Size view{1440, 900};  // base 78
    const Packet packet = unitPacket(0.5, 1.0, 1.1);
    const auto pose = packet.pose(0, view, false);
    ASSERT_TRUE(pose);
    const double w = 78 * 1.1;
    const double h = 1.3 * w;
    const double x0 = w + 0.5 * (1440 - 2 * w);
    EXPECT_DOUBLE_EQ(pose->width, w);
    // Here w = 85.8 and h = 111.54, so the centre is at about -61.3. Half the height is 55.77,
    // which leaves the unrotated envelope just out of sight.
    EXPECT_DOUBLE_EQ(pose->center.y, -0.55 * h);
    EXPECT_DOUBLE_EQ(pose->center.x, x0 + 0.39 * w * std::sin(1.0));
    EXPECT_DOUBLE_EQ(pose->angle, 0.22 * std::sin(1.0));
    EXPECT_EQ(pose->alpha, 1);
}

TEST(PacketPose, NormalMotionEndsJustBelowTheView)
{
    const Size view{1440, 900};
    const Packet packet = unitPacket(0.2, 0.3);
    // Progress 1 already has no pose, so the end position is read at the largest double below 1.
    const auto pose = packet.pose(std::nextafter(1.0, 0.0), view, false);
    ASSERT_TRUE(pose);
    EXPECT_NEAR(pose->center.y, 900 + 0.55 * 1.3 * 78, 1e-9);
    EXPECT_FALSE(packet.pose(1, view, false));
}

TEST(PacketPose, NoPoseOutsideItsLife)
{
    Packet packet = unitPacket(0.5, 0);
    packet.start = 2;
    packet.length = 4;
    // The life is half open, from 2 up to but not including 6. NaN is neither before nor after it
    // and still must give no pose.
    for (double t : {1.99, 6.0, 7.0, nan}) {
        EXPECT_FALSE(packet.pose(t, {800, 600}, false)) << t;
        EXPECT_FALSE(packet.pose(t, {800, 600}, true)) << t;
    }
    EXPECT_TRUE(packet.pose(2, {800, 600}, false));
    EXPECT_TRUE(packet.pose(5.99, {800, 600}, false));
    // With no length, progress at the start would be 0 / 0.
    packet.length = 0;
    EXPECT_FALSE(packet.pose(2, {800, 600}, false));
}

TEST(PacketPose, LanesSpanTheWidthLessTwoEnvelopes)
{
    const Size view{1000, 800};  // base min(88.9, 83.3) → 78
    for (double lane : {0.0, 0.25, 1.0}) {
        // Phase 0 and reduced motion leave out the sway, so x shows the lane alone: lane 0.25
        // gives 78 + 0.25 * 844 = 289.
        const auto pose = unitPacket(lane, 0).pose(0.5, view, true);
        ASSERT_TRUE(pose);
        EXPECT_DOUBLE_EQ(pose->center.x, 78 + lane * (1000 - 2 * 78)) << lane;
    }
    // A view narrower than two envelopes puts every envelope at x = w.
    for (double lane : {0.0, 0.7, 1.0}) {
        // Two envelopes need 108 but the view has 100, so the span counts as zero rather than
        // negative.
        EXPECT_DOUBLE_EQ(unitPacket(lane, 0).pose(0.5, {100, 800}, true)->center.x, 54) << lane;
    }
}

struct FadeCase {
    const char* name;
    double progress;
    double alpha;
};

class ReducedMotion : public testing::TestWithParam<FadeCase> {};

// Alpha rises over the first sixth and falls over the last, so a twelfth gives 0.5. The expected
// centre and angle do not contain progress: the envelope must not move while it fades.
TEST_P(ReducedMotion, FadesInPlace)
{
    const Size view{1440, 900};
    const Packet packet = unitPacket(0.4, 0.9);
    const auto pose = packet.pose(GetParam().progress, view, true);
    ASSERT_TRUE(pose);
    EXPECT_NEAR(pose->alpha, GetParam().alpha, 1e-12);
    const double h = 1.3 * 78;
    EXPECT_DOUBLE_EQ(pose->center.x, 78 + 0.4 * (1440 - 2 * 78));
    EXPECT_DOUBLE_EQ(pose->center.y, h + (0.5 + 0.5 * std::sin(4 * 0.9)) * (900 - 2 * h));
    EXPECT_DOUBLE_EQ(pose->angle, 0.22 * std::sin(0.9));
}

INSTANTIATE_TEST_SUITE_P(Progress, ReducedMotion,
                         testing::Values(FadeCase{"start", 0, 0}, FadeCase{"twelfth", 1.0 / 12, 0.5},
                                         FadeCase{"sixth", 1.0 / 6, 1}, FadeCase{"middle", 0.5, 1},
                                         FadeCase{"fiveSixths", 5.0 / 6, 1},
                                         FadeCase{"elevenTwelfths", 11.0 / 12, 0.5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReducedMotion, CatchableOnlyBetweenTheFades)
{
    // alpha > 0.15 exactly when 0.025 < p < 0.975.
    const Packet packet = unitPacket(0.5, 0);
    const Size view{1440, 900};
    for (double p : {0.0, 0.02, 0.024, 0.976, 0.99}) {
        const auto pose = packet.pose(p, view, true);
        ASSERT_TRUE(pose);
        EXPECT_FALSE(pose->contains(pose->center)) << p;
    }
    // With lane 0.5 and phase 0 the envelope rests at the centre of the view, 720 by 450.
    for (double p : {0.026, 0.5, 0.974}) EXPECT_TRUE(packet.pose(p, view, true)->contains({720, 450})) << p;
}

TEST(ReducedMotion, ShortViewsRestAtOneEnvelopeHeight)
{
    const auto pose = unitPacket(0, 2).pose(0.5, {800, 100}, true);
    ASSERT_TRUE(pose);
    // h is 70.2 and twice that exceeds the height of 100, so the range is zero and the phase no
    // longer matters.
    EXPECT_DOUBLE_EQ(pose->center.y, 1.3 * 54);
}

}  // namespace
}  // namespace lumora
