// The lantern strip's swing: sampled like a keyframe animation, shown by
// pre-turned frames, still with reduce motion.

#include "overlays/lantern_strip.h"
#include "tests/support/session.h"

#include <cmath>

namespace lumora {
namespace {

// Compares the swing as numbers first, setting swingAngle() against each anchor's own angle() at
// 33 sample times, and then as motion on screen, where a strip built with true as its second
// argument must stay still while one built with false moves. The last test shows no window and
// reads stillPicture() of a strip too low for its lanterns. No state is shared: each test builds
// its own strips.
TEST(LanternStrip, SwingFollows33SamplesAPeriodLinearlyBetweenThem)
{
    LUMORA_REQUIRE_DESKTOP();
    const LanternStrip strip(QSize(1440, 124), true, 1);
    ASSERT_EQ(strip.anchors().size(), 8u);
    for (size_t i = 0; i < strip.anchors().size(); ++i) {
        const LanternAnchor& anchor = strip.anchors()[i];
        for (int j = 0; j <= 32; ++j) {
            const double t = j * anchor.period / 32;
            EXPECT_NEAR(strip.swingAngle(i, t), anchor.angle(t), 1e-9) << i << " sample " << j;
            // One period later the same: the loop is seamless.
            EXPECT_NEAR(strip.swingAngle(i, t + anchor.period), anchor.angle(t), 1e-9);
        }
        // Halfway between samples: the mean of its neighbours.
        const double step = anchor.period / 32;
        // With a period of 3.2 the step is 0.1, so this asks for t = 0.45, midway between samples
        // 4 and 5 at 0.4 and 0.5.
        EXPECT_NEAR(strip.swingAngle(i, 4.5 * step), (anchor.angle(4 * step) + anchor.angle(5 * step)) / 2, 1e-9);
        for (double t = 0; t < 12; t += 0.01) EXPECT_LE(std::abs(strip.swingAngle(i, t)), 0.085 + 1e-12);
    }
}

TEST(LanternStrip, LanternsSwingUnlessMotionIsReduced)
{
    LUMORA_REQUIRE_DESKTOP();
    LanternStrip swinging(QSize(1440, 124), false, 2);
    LanternStrip still(QSize(1440, 124), true, 2);
    swinging.show();
    still.show();
    auto frames = [](const LanternStrip& strip) {
        std::vector<int> shown;
        for (size_t i = 0; i < strip.anchors().size(); ++i) shown.push_back(strip.frameIndex(i));
        return shown;
    };
    const std::vector<int> before = frames(swinging);
    const QImage first = swinging.grab().toImage();
    EXPECT_TRUE(test::eventually([&] { return frames(swinging) != before; }, 5));
    EXPECT_TRUE(test::eventually([&] { return swinging.lanternRepaints() > 0; }, 5));
    EXPECT_NE(swinging.grab().toImage(), first) << "the picture does not move";

    // The middle frame stands for upright: with 33 frames, 33 / 2 gives index 16, which leaves 16
    // frames on either side.
    const std::vector<int> upright(still.anchors().size(), still.frameCount() / 2);
    test::settle(600);
    EXPECT_EQ(frames(still), upright);
    // Counted only after the strip has settled, so that paints from its first showing do not
    // matter; one more repaint after this fails the test.
    const long long repaints = still.lanternRepaints();
    test::settle(600);
    EXPECT_EQ(still.lanternRepaints(), repaints);
}

TEST(LanternStrip, AStripLowerThanTheLanternsCutsThemOff)
{
    LUMORA_REQUIRE_DESKTOP();
    const LanternStrip low(QSize(800, 60), true, 1);
    const QImage picture = low.stillPicture();
    EXPECT_EQ(picture.size(), QSize(800, 60));
    // The first lantern still hangs from the top edge at its anchor.
    const LanternAnchor anchor = low.anchors().front();
    EXPECT_GT(qAlpha(picture.pixel(int(anchor.point.x()), int(anchor.point.y() + 10))), 128);
}

}  // namespace
}  // namespace lumora
