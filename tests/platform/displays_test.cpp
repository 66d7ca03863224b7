/*
 * Checks how the space that panels reserve is cut from a monitor's frame, and how a point is
 * matched to a monitor. The first tests pass plain values to strutsFromProperty, visibleArea and
 * displayAt. The DisplaysTest cases run on a live X session with a left monitor of 1440 × 900 and
 * a shorter right one of 1280 × 800. There a second X client plays the panel, and the tests poll
 * the display list until its effect shows.
 */
#include "desktop_fixture.h"
#include "x_client.h"

#include "platform/platform.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_displays.h"

#include <QSignalSpy>

namespace lumora {
namespace {

using test::eventually;

// Root window 2720 × 900 as in the test session.
const QSize kRoot(2720, 900);

struct StrutCase {
    const char* name;
    std::vector<uint32_t> property;
    QRect monitor;
    QRect visible;
};

// GoogleTest finds this by the argument's type and prints the name when a case fails, instead of
// the struct's raw bytes.
void PrintTo(const StrutCase& c, std::ostream* os)
{
    *os << c.name;
}

class StrutTest : public ::testing::TestWithParam<StrutCase> {};

TEST_P(StrutTest, ClipsOnlyTheMonitorsTheBandsTouch)
{
    const auto& c = GetParam();
    const QVector<uint32_t> values(c.property.begin(), c.property.end());
    // The bands are measured from the root window's edges, not the monitor's, so the root's size
    // has to go in with the numbers.
    EXPECT_EQ(visibleArea(c.monitor, strutsFromProperty(values, kRoot)), c.visible);
}

const QRect kLeft(0, 0, 1440, 900);
// Both monitors start at y 0, but this one ends at 800 while the root goes on to 900. The strip
// below it belongs to neither monitor.
const QRect kRight(1440, 0, 1280, 800);

// In BottomPanelOnShortRight the band is 124 high from the root's bottom, so it begins at 900 -
// 124 = 776 and takes only 24 of the right monitor's 800 rows. RightDock works the same way
// across: 2720 - 64 = 2656, which leaves 2656 - 1440 = 1216 columns. A band that would leave
// nothing of the monitor, and a property of just two numbers, must both leave the frame whole.
INSTANTIATE_TEST_SUITE_P(
    Panels, StrutTest,
    ::testing::Values(
        // left, right, top, bottom, then start and end of each band
        StrutCase{"TopPanelOnLeft", {0, 0, 30, 0, 0, 0, 0, 0, 0, 1439, 0, 0}, kLeft, QRect(0, 30, 1440, 870)},
        StrutCase{"TopPanelOnLeftSeenFromRight", {0, 0, 30, 0, 0, 0, 0, 0, 0, 1439, 0, 0}, kRight, kRight},
        // The right monitor ends 100 pixels above the root's bottom edge.
        StrutCase{"BottomPanelOnShortRight", {0, 0, 0, 124, 0, 0, 0, 0, 0, 0, 1440, 2719}, kRight,
                  QRect(1440, 0, 1280, 776)},
        StrutCase{"BottomPanelOnShortRightSeenFromLeft", {0, 0, 0, 124, 0, 0, 0, 0, 0, 0, 1440, 2719}, kLeft, kLeft},
        StrutCase{"LeftDock", {48, 0, 0, 0, 0, 899, 0, 0, 0, 0, 0, 0}, kLeft, QRect(48, 0, 1392, 900)},
        StrutCase{"RightDock", {0, 64, 0, 0, 0, 0, 0, 799, 0, 0, 0, 0}, kRight, QRect(1440, 0, 1216, 800)},
        // Old _NET_WM_STRUT: whole edges, so it touches both monitors.
        StrutCase{"WholeTopEdge", {0, 0, 24, 0}, kRight, QRect(1440, 24, 1280, 776)},
        StrutCase{"CoversEverything", {0, 0, 900, 0, 0, 0, 0, 0, 0, 2719, 0, 0}, kLeft, kLeft},
        StrutCase{"TooShort", {0, 0}, kLeft, kLeft},
        StrutCase{"Nothing", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kLeft, kLeft}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DisplayAt, FirstFrameContainingThePointWithHalfOpenEdges)
{
    const QList<DisplayInfo> displays = {{"LEFT", kLeft, kLeft, 1, nullptr}, {"RIGHT", kRight, kRight, 1, nullptr}};
    EXPECT_EQ(displayAt(displays, {0, 0})->name, "LEFT");
    EXPECT_EQ(displayAt(displays, {1439, 899})->name, "LEFT");
    // With a width of 1440 from x 0 the last column on the left is 1439, so 1440 must already
    // belong to the right monitor and not to both.
    EXPECT_EQ(displayAt(displays, {1440, 0})->name, "RIGHT");
    EXPECT_FALSE(displayAt(displays, {1440, 800}).has_value());  // under the shorter right monitor
    // 1440 + 1280 = 2720 is one past the right monitor's last column.
    EXPECT_FALSE(displayAt(displays, {2720, 10}).has_value());
}

class DisplaysTest : public ::testing::Test {
protected:
    void SetUp() override { LUMORA_REQUIRE_DESKTOP(); }
};

// A missing name records a failure but does not stop the test; the caller goes on with an empty
// DisplayInfo. Inside an eventually condition each poll that misses adds a failure, so ask only
// for displays that are already listed.
DisplayInfo find(const QList<DisplayInfo>& displays, const QString& name)
{
    for (const auto& d : displays) {
        if (d.name == name) return d;
    }
    ADD_FAILURE() << "no display " << name.toStdString();
    return {};
}

TEST_F(DisplaysTest, TwoMonitorsWithTheirFrames)
{
    auto platform = Platform::create();
    ASSERT_TRUE(platform->isX11());
    const auto displays = platform->displays().list();
    ASSERT_EQ(displays.size(), 2);
    const auto left = find(displays, "LEFT");
    const auto right = find(displays, "RIGHT");
    EXPECT_EQ(left.frame, kLeft);
    EXPECT_EQ(right.frame, kRight);
    // No panel yet: nothing is reserved.
    EXPECT_EQ(left.visibleFrame, kLeft);
    EXPECT_EQ(right.visibleFrame, kRight);
    EXPECT_EQ(left.scale, 1.0);
    EXPECT_NE(left.screen, nullptr);
}

TEST_F(DisplaysTest, PanelShrinksOnlyItsOwnMonitor)
{
    auto platform = Platform::create();
    // The spy has to exist before the panel does, or the first change could go by uncounted.
    QSignalSpy changed(&platform->displays(), &Displays::changed);
    {
        test::XClient panelProgram;
        // A 24-pixel panel along the bottom of the right monitor (y 776 … 799).
        panelProgram.panel(1440, 776, 1280, 24, {0, 0, 0, 124, 0, 0, 0, 0, 0, 0, 1440, 2719});
        ASSERT_TRUE(eventually([&] { return changed.count() > 0; })) << "no change reported for the panel";
        // A change signal alone does not say that the reserved space is already in the list, so
        // the value itself is polled.
        ASSERT_TRUE(eventually([&] {
            return find(platform->displays().list(), "RIGHT").visibleFrame == QRect(1440, 0, 1280, 776);
        }));
        const auto displays = platform->displays().list();
        EXPECT_EQ(find(displays, "LEFT").visibleFrame, kLeft);
        EXPECT_EQ(find(displays, "RIGHT").frame, kRight);
        // Forgets the signals of the panel's arrival, so that the wait after this block needs a
        // new one. The panel's client is destroyed at the closing brace.
        changed.clear();
    }
    // The panel's program quits: the space comes back, and that is reported.
    ASSERT_TRUE(eventually([&] { return changed.count() > 0; }));
    EXPECT_EQ(find(platform->displays().list(), "RIGHT").visibleFrame, kRight);
}

TEST_F(DisplaysTest, TopPanelOnTheLeftMonitor)
{
    auto platform = Platform::create();
    test::XClient panelProgram;
    panelProgram.panel(0, 0, 1440, 30, {0, 0, 30, 0, 0, 0, 0, 0, 0, 1439, 0, 0});
    ASSERT_TRUE(eventually([&] {
        return find(platform->displays().list(), "LEFT").visibleFrame == QRect(0, 30, 1440, 870);
    }));
    EXPECT_EQ(find(platform->displays().list(), "RIGHT").visibleFrame, kRight);
}

// Asked several times per round and on every client-list change: the list
// must come from what is known, without a round trip per window.
TEST_F(DisplaysTest, ListingAsksTheServerNothing)
{
    auto x11 = X11Connection::open();
    ASSERT_TRUE(x11);
    // Built directly on a connection the test holds, because the requests are counted on that same
    // connection.
    X11Displays displays(x11);
    test::XClient panelProgram;
    panelProgram.panel(1440, 776, 1280, 24, {0, 0, 0, 124, 0, 0, 0, 0, 0, 0, 1440, 2719});
    for (int i = 0; i < 5; ++i) panelProgram.window(int16_t(100 + 10 * i), 100, 200, 100);
    // Waits until the panel has been taken into account, so that the reads it causes are not
    // counted below.
    ASSERT_TRUE(eventually([&] { return find(displays.list(), "RIGHT").visibleFrame == QRect(1440, 0, 1280, 776); }));

    // Sequence numbers count the requests sent on the connection.
    const unsigned before = xcb_no_operation(x11->get()).sequence;
    for (int i = 0; i < 10; ++i) ASSERT_EQ(displays.list().size(), 2);
    // Two no-operation requests in a row have sequence numbers one apart. A single request from
    // the ten listings would make the difference 2 or more.
    const unsigned after = xcb_no_operation(x11->get()).sequence;
    EXPECT_EQ(after - before, 1u);
}

TEST_F(DisplaysTest, DisplayUnderThePointer)
{
    auto platform = Platform::create();
    struct Case {
        const char* x;
        const char* y;
        const char* display;
    };
    // The last two points sit on either side of the border: column 1440 is the right monitor's
    // first, and 1439,899 is the left one's last pixel.
    for (const Case& c : {Case{"2000", "400", "RIGHT"}, Case{"100", "100", "LEFT"}, Case{"1440", "0", "RIGHT"},
                          Case{"1439", "899", "LEFT"}}) {
        ASSERT_TRUE(test::run("xdotool", {"mousemove", c.x, c.y}));
        const auto under = platform->displays().underPointer();
        ASSERT_TRUE(under.has_value());
        EXPECT_EQ(under->name, c.display) << "pointer at " << c.x << "," << c.y;
    }
    // Below the shorter right monitor lies no display: the primary one answers.
    ASSERT_TRUE(test::run("xdotool", {"mousemove", "2000", "850"}));
    const auto under = platform->displays().underPointer();
    ASSERT_TRUE(under.has_value());
    // Compared by screen and not by name, so the test holds whichever monitor the session makes
    // primary.
    EXPECT_EQ(under->screen, QGuiApplication::primaryScreen());
}

}  // namespace
}  // namespace lumora
