// The factory's choice, and the displays in points on a high-density
// monitor. Both need a process of their own (the Qt platform and the scale
// are fixed at start), so the test runs itself again.

#include "desktop_fixture.h"
#include "x_client.h"

#include "platform/platform.h"

#include <QProcessEnvironment>

namespace lumora {
namespace {

using test::eventually;

// Runs this one test again in a child with `environment` changed; true when
// the child passed.
bool rerun(const QProcessEnvironment& environment)
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name())});
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        return false;
    }
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

TEST(Platform, ChoosesX11OnXcb)
{
    LUMORA_REQUIRE_DESKTOP();
    auto platform = Platform::create();
    EXPECT_TRUE(platform->isX11());
    EXPECT_EQ(platform->displays().list().size(), 2);

    auto null = Platform::createNull();
    EXPECT_FALSE(null->isX11());
    EXPECT_FALSE(null->hotKey().registerKey(KeyCombination::letter('R', KeyCombination::Control), [] {}));
    EXPECT_FALSE(null->fullScreen().isFullScreen());
}

TEST(Platform, NullServicesOffX11)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        EXPECT_TRUE(rerun(environment)) << "the child without DISPLAY failed";
        return;
    }
    // Off screen: the X11 native interface exists but holds no connection.
    auto platform = Platform::create();
    EXPECT_FALSE(platform->isX11());
    EXPECT_FALSE(platform->hotKey().registerKey(KeyCombination::letter('R', KeyCombination::Control), [] {}));
    EXPECT_FALSE(platform->hotKey().registered().has_value());
    EXPECT_FALSE(platform->fullScreen().isFullScreen());
    EXPECT_FALSE(platform->workspace().current().has_value());
    EXPECT_FALSE(platform->compositor().isPresent());
    const auto displays = platform->displays().list();
    ASSERT_FALSE(displays.isEmpty());
    EXPECT_EQ(displays.front().visibleFrame, displays.front().screen->availableGeometry());
    EXPECT_TRUE(platform->displays().underPointer().has_value());
}

TEST(DisplaysScaled, VisibleFrameInPointsOnAHighDensityMonitor)
{
    LUMORA_REQUIRE_DESKTOP();
    if (qEnvironmentVariableIsEmpty("QT_SCREEN_SCALE_FACTORS")) {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_SCREEN_SCALE_FACTORS", "LEFT=2;RIGHT=1");
        EXPECT_TRUE(rerun(environment)) << "the child at scale 2 failed";
        return;
    }
    auto platform = Platform::create();
    test::XClient panelProgram;
    // 60 device pixels at the top of the left monitor: 30 points at scale 2.
    panelProgram.panel(0, 0, 1440, 60, {0, 0, 60, 0, 0, 0, 0, 0, 0, 1439, 0, 0});
    std::optional<DisplayInfo> left, right;
    ASSERT_TRUE(eventually([&] {
        for (const auto& d : platform->displays().list()) {
            if (d.name == "LEFT") left = d;
            if (d.name == "RIGHT") right = d;
        }
        return left && left->visibleFrame != left->frame;
    }));
    EXPECT_EQ(left->scale, 2.0);
    EXPECT_EQ(left->frame, QRect(0, 0, 720, 450));
    EXPECT_EQ(left->visibleFrame, QRect(0, 30, 720, 420));
    ASSERT_TRUE(right.has_value());
    EXPECT_EQ(right->scale, 1.0);
    EXPECT_EQ(right->visibleFrame, right->frame);
}

}  // namespace
}  // namespace lumora
