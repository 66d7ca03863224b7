#include "core/pose.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumora {
namespace {

struct HitCase {
    const char* name;
    double angle;
    double alpha;
    Point offset;  // from the centre
    bool hit;
};

class PoseContains : public testing::TestWithParam<HitCase> {};

TEST_P(PoseContains, JudgesTheClick)
{
    // A 60-point envelope: half width 30 + 4, half height 39 + 4.
    const auto& row = GetParam();
    const Pose pose{{100, 100}, 60, row.angle, row.alpha};
    EXPECT_EQ(pose.contains({100 + row.offset.x, 100 + row.offset.y}), row.hit);
}

// The corner (u, v) = (33, 42) of the envelope turned by 0.22 rad, in screen coordinates.
const Point turnedCorner{33 * std::cos(0.22) - 42 * std::sin(0.22), 33 * std::sin(0.22) + 42 * std::cos(0.22)};

INSTANTIATE_TEST_SUITE_P(
    Cases, PoseContains,
    testing::Values(HitCase{"centre", 0, 1, {0, 0}, true},
                    HitCase{"rightBorder", 0, 1, {34, 0}, true},
                    HitCase{"justPastRightBorder", 0, 1, {34.01, 0}, false},
                    HitCase{"leftBorder", 0, 1, {-34, 0}, true},
                    HitCase{"justPastLeftBorder", 0, 1, {-34.01, 0}, false},
                    HitCase{"bottomBorder", 0, 1, {0, 43}, true},
                    HitCase{"justPastBottomBorder", 0, 1, {0, 43.01}, false},
                    HitCase{"topBorder", 0, 1, {0, -43}, true},
                    HitCase{"outerCorner", 0, 1, {34, 43}, true},
                    HitCase{"faintAtTheLimit", 0, 0.15, {0, 0}, false},
                    HitCase{"justAboveTheLimit", 0, 0.16, {0, 0}, true},
                    HitCase{"invisible", 0, 0, {0, 0}, false},
                    HitCase{"notANumberAlpha", 0, NAN, {0, 0}, false},
                    // Turned by 0.22 rad: the test runs in the envelope's own frame.
                    HitCase{"turnedCorner", 0.22, 1, turnedCorner, true},
                    HitCase{"uprightCornerOutsideTurned", 0.22, 1, {33, 42}, false},
                    HitCase{"turnedOtherWay", -0.22, 1, {-turnedCorner.x, turnedCorner.y}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PoseContains, UprightEnvelopeMissesTheTurnedCorner)
{
    // The same point as the turned corner lies below an upright envelope.
    EXPECT_FALSE((Pose{{100, 100}, 60, 0, 1}).contains({100 + turnedCorner.x, 100 + turnedCorner.y}));
}

}  // namespace
}  // namespace lumora
