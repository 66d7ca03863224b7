// The order of Lumora's windows on the X server: fireworks at the bottom,
// then the decorations, then the round on top, whichever came up first and
// after every re-hanging.

#include "overlays/desktop.h"
#include "platform/overlay_surface.h"
#include "overlays/rain_view.h"
#include "tests/support/session.h"
#include "tests/platform/x_client.h"

#include <QWindow>

#include <algorithm>
#include <sstream>

namespace lumora {
namespace {

using test::Session;

struct StackingCase {
    const char* name;
    bool composited;
    bool roundFirst;  // the round comes up before the decorations are hung again
};

class StackingTest : public ::testing::TestWithParam<StackingCase> {
protected:
    void SetUp() override
    {
        LUMORA_REQUIRE_DESKTOP();
        display_ = Session::platform().displays().list().front();
        ASSERT_TRUE(test::movePointer(display_.frame.center()));
    }

    void TearDown() override
    {
        desktop_.close();
        test::settle(100);
    }

    void hang() { desktop_.decorate(true, Couplet::make("春满人间百花开", "福到万家"), Language::simplified); }

    void startRound()
    {
        desktop_.play(display_, Language::english, {}, {});
        ASSERT_TRUE(test::eventually([&] { return desktop_.interactive() && desktop_.interactive()->isActiveWindow(); }))
            << "the round's window never took the focus";
    }

    // Empty when fireworks < decorations < round on the server; else what is
    // out of place.
    std::string misplaced()
    {
        const auto order = test::stacking(x_);
        auto index = [&](xcb_window_t w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
        std::ostringstream out;
        if (!desktop_.interactive()) return "no round";
        const auto round = index(test::topLevel(x_, xcb_window_t(desktop_.interactive()->winId())));
        for (OverlaySurface* strip : desktop_.decorations()) {
            const auto at = index(xcb_window_t(strip->winId()));
            if (at >= round) out << "a decoration at " << at << " over the round at " << round << "; ";
            for (OverlaySurface* show : desktop_.fireworkPlayer().overlays()) {
                if (index(xcb_window_t(show->winId())) >= at) out << "fireworks over a decoration at " << at << "; ";
            }
        }
        for (OverlaySurface* show : desktop_.fireworkPlayer().overlays()) {
            if (index(xcb_window_t(show->winId())) >= round) out << "fireworks over the round; ";
        }
        return out.str();
    }

    // Whether every decoration is over `window`'s frame.
    bool decorationsOver(QWidget& window)
    {
        return test::eventually([&] {
            const auto order = test::stacking(x_);
            auto index = [&](xcb_window_t w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
            const auto below = index(test::topLevel(x_, xcb_window_t(window.winId())));
            return std::all_of(desktop_.decorations().begin(), desktop_.decorations().end(),
                               [&](OverlaySurface* strip) { return index(xcb_window_t(strip->winId())) > below; });
        }, 5);
    }

    bool inOrder()
    {
        return test::eventually([&] { return misplaced().empty(); }, 5);
    }

    DisplayInfo display_;
    Desktop desktop_{Session::platform()};
    test::XClient x_;
};

TEST_P(StackingTest, TheRoundStaysOverTheDecorationsAndTheFireworksUnderBoth)
{
    const StackingCase& c = GetParam();
    std::unique_ptr<test::Compositor> compositor;
    if (c.composited) {
        compositor = std::make_unique<test::Compositor>();
        ASSERT_TRUE(compositor->started());
    }
    ASSERT_EQ(Session::platform().compositor().isPresent(), c.composited);

    hang();
    ASSERT_FALSE(desktop_.decorations().isEmpty());
    if (c.roundFirst) {
        startRound();
        EXPECT_TRUE(inOrder()) << "round over the decorations: " << misplaced();
        // The festival's day begins: everything is hung again.
        hang();
        EXPECT_TRUE(inOrder()) << "decorations hung again during the round: " << misplaced();
    } else {
        hang();
        startRound();
        EXPECT_TRUE(inOrder()) << "round over fresh decorations: " << misplaced();
    }
    // The midnight show during the round, then the decorations once more.
    ASSERT_TRUE(desktop_.fireworkPlayer().play(false));
    ASSERT_TRUE(test::eventually([&] { return !desktop_.fireworkPlayer().overlays().isEmpty(); }));
    {
        EXPECT_TRUE(inOrder()) << "fireworks during the round: " << misplaced();
        test::settle(300);
        EXPECT_TRUE(desktop_.interactive()->isActiveWindow()) << "the show took the round's keyboard";
        hang();
        EXPECT_TRUE(inOrder()) << "decorations hung again during the show: " << misplaced();
    }
    EXPECT_TRUE(desktop_.running()) << "the round ended on its own";

    // Once the round is over, the decorations float over the user's windows
    // again.
    desktop_.stopRain();
    test::Target window(display_.visibleFrame.adjusted(100, 0, -100, 0), Qt::gray);
    ASSERT_TRUE(window.appear());
    ASSERT_TRUE(test::run("wmctrl", {"-i", "-a", QString::number(window.winId())}));
    EXPECT_TRUE(decorationsOver(window));
}

INSTANTIATE_TEST_SUITE_P(Cases, StackingTest,
                         ::testing::Values(StackingCase{"RoundThenHang", false, true},
                                           StackingCase{"HangThenRound", false, false},
                                           StackingCase{"RoundThenHangComposited", true, true},
                                           StackingCase{"HangThenRoundComposited", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A compositor that starts during a round (a round without one plays over
// the desktop's picture) makes the owner hang everything again.
TEST_F(StackingTest, ACompositorStartingDuringARoundLeavesTheRoundOnTop)
{
    ASSERT_FALSE(Session::platform().compositor().isPresent());
    QObject::connect(&Session::platform().compositor(), &CompositorWatch::changed, &desktop_, [this] { hang(); });
    hang();
    startRound();
    ASSERT_TRUE(inOrder()) << misplaced();
    test::Compositor compositor;
    ASSERT_TRUE(compositor.started());
    ASSERT_TRUE(test::eventually([&] {
        return !desktop_.decorations().isEmpty() && desktop_.decorations().front()->mask().isEmpty();
    })) << "the decorations were not hung again for the compositor";
    EXPECT_TRUE(inOrder()) << misplaced();
    EXPECT_TRUE(desktop_.running());
}

}  // namespace
}  // namespace lumora
