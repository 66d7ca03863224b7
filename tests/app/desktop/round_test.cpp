// A round played with the real pointer and keyboard.

#include "app/desktop.h"
#include "app/overlay.h"
#include "app/rain_view.h"
#include "art/ink.h"
#include "session.h"

#include <QWindow>

#include <set>

namespace lumora {
namespace {

using test::Session;

// A round on the left display with counters for its callbacks.
class RoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LUMORA_REQUIRE_DESKTOP();
        display_ = Session::platform().displays().list().front();
        ASSERT_TRUE(test::movePointer(display_.frame.center()));
        desktop_ = std::make_unique<Desktop>(Session::platform());
        // The callbacks only count and store, so each test can check how often they came as well
        // as what they brought.
        desktop_->play(display_, Language::english, [this] { ++caught_; }, [this](Round round) {
            ++finished_;
            last_ = std::move(round);
        });
        ASSERT_TRUE(desktop_->running());
        panel_ = desktop_->interactive();
        // Key presses go to the focused window, so no test may start before the round has the
        // focus. A failure here skips the test's body, but TearDown still runs.
        ASSERT_TRUE(test::eventually([this] { return panel_ && panel_->isActiveWindow(); }))
            << "the round's window never took the focus";
    }

    void TearDown() override
    {
        // Null when SetUp stopped before making the desktop.
        if (desktop_) desktop_->close();
        desktop_.reset();
        test::settle(100);
    }

    // Clicks the centre of an envelope that stays on screen a while longer,
    // aimed where it will be a moment from now; true when the click caught.
    bool clickAnEnvelope(int* packetId)
    {
        // Tries one envelope per call: after a miss the computed positions are out of date, so the
        // caller asks again.
        RainView* rain = desktop_->rain();
        const Size size = fromQt(QSizeF(rain->size()));
        const size_t before = rain->round().catches().size();
        const double lead = 0.08;  // seconds between asking and the click's arrival
        // Poses are computed for the click's arrival: asked at 2.00 s, they are those of 2.08 s.
        const double at = rain->elapsed() + lead;
        for (const auto& [packet, pose] : rain->round().visible(at, size, rain->reduced())) {
            // Share of the fall already done: a packet that started at 1.0 s and takes 4 s is at
            // 0.27 at 2.08 s, just inside the accepted range.
            const double progress = (at - packet.start) / packet.length;
            if (progress < 0.25 || progress > 0.7) continue;
            if (!test::click(rain->mapToGlobal(toQt(pose.center)))) return false;
            // The click travels through the X server and comes back as an event, so the catch
            // shows up only after the event loop has run.
            test::eventually([&] { return rain->round().catches().size() > before; }, 2);
            if (rain->round().catches().size() == before) return false;
            *packetId = rain->round().catches().back().packet.id;
            return true;
        }
        return false;
    }

    DisplayInfo display_;
    std::unique_ptr<Desktop> desktop_;
    // Null once the overlay is destroyed, so tests may look at it after the round.
    QPointer<Overlay> panel_;
    int caught_ = 0;
    int finished_ = 0;
    // Empty until the finish callback hands over the round.
    std::optional<Round> last_;
};

TEST_F(RoundTest, AClickOnAnEnvelopeCatchesItOnce)
{
    RainView* rain = desktop_->rain();
    // Gives the first envelopes time to fall far enough for clickAnEnvelope to accept them.
    ASSERT_TRUE(test::eventually([&] { return rain->elapsed() > 2; }));
    int id = -1;
    bool caught = false;
    // The envelopes fall while the click travels: a few tries at most.
    for (int attempt = 0; attempt < 6 && !caught; ++attempt) caught = clickAnEnvelope(&id);
    ASSERT_TRUE(caught);
    EXPECT_EQ(caught_, int(rain->round().catches().size()));

    // The caught envelope is opened: the same spot at once catches no envelope
    // twice.
    const Catch first = rain->round().catches().back();
    ASSERT_TRUE(test::click(rain->mapToGlobal(toQt(first.point))));
    test::settle(300);
    std::set<int> ids;
    // insert() reports false for an id already in the set. Ids are compared rather than the number
    // of catches, as the second click may rightly catch another envelope passing the same spot.
    for (const Catch& c : rain->round().catches()) EXPECT_TRUE(ids.insert(c.packet.id).second) << c.packet.id;
    EXPECT_EQ(caught_, int(rain->round().catches().size()));
    EXPECT_EQ(finished_, 0);
}

TEST_F(RoundTest, EscapeFinishesOnceWithTheCatchesSoFar)
{
    RainView* rain = desktop_->rain();
    ASSERT_TRUE(test::eventually([&] { return rain->elapsed() > 2; }));
    int id = -1;
    // Whether a click caught is not asserted: the test compares the catches before and after
    // Escape, which holds for none as well.
    for (int attempt = 0; attempt < 6; ++attempt) {
        if (clickAnEnvelope(&id)) break;
    }
    const size_t catches = rain->round().catches().size();

    // Other keys do nothing.
    ASSERT_TRUE(test::key("a"));
    test::settle(300);
    EXPECT_TRUE(desktop_->running());

    ASSERT_TRUE(test::key("Escape"));
    ASSERT_TRUE(test::eventually([&] { return finished_ > 0; }));
    EXPECT_FALSE(desktop_->running());
    ASSERT_TRUE(last_);
    EXPECT_EQ(last_->catches().size(), catches);
    // Leaves time for a second finish callback to arrive, which a check right after the first
    // would miss.
    test::settle(500);
    EXPECT_EQ(finished_, 1);
}

TEST_F(RoundTest, WithoutInputTheRoundFinishesOnceAtTwentySeconds)
{
    // The 60 is only the limit for waiting; the round has to end by itself, as nothing is clicked
    // or pressed.
    ASSERT_TRUE(test::eventually([&] { return finished_ > 0; }, 60));
    EXPECT_FALSE(desktop_->running());
    ASSERT_TRUE(last_);
    EXPECT_TRUE(last_->catches().empty());
    test::settle(500);
    EXPECT_EQ(finished_, 1);
    EXPECT_EQ(caught_, 0);
}

TEST_F(RoundTest, StopRainReportsNothing)
{
    ASSERT_TRUE(test::eventually([&] { return desktop_->rain()->elapsed() > 0.5; }));
    desktop_->stopRain();
    EXPECT_FALSE(desktop_->running());
    // A late finish callback would show up in this pause.
    test::settle(800);
    EXPECT_EQ(finished_, 0);
    // Either outcome is fine: the overlay destroyed, leaving the pointer null, or merely hidden.
    EXPECT_FALSE(panel_ && panel_->isVisible());
}

TEST_F(RoundTest, LosingTheFocusIsReported)
{
    int lost = 0;
    QObject::connect(desktop_.get(), &Desktop::roundLostFocus, [&] { ++lost; });
    // A plain window of the test's own, inside the round's display, to take the focus.
    test::Target other(QRect(display_.frame.topLeft() + QPoint(40, 200), QSize(200, 150)), Qt::gray);
    ASSERT_TRUE(other.appear());
    other.activateWindow();
    // Goes through the window manager, as a user's switch would; --sync returns once the window is
    // active.
    ASSERT_TRUE(test::run("xdotool", {"windowactivate", "--sync", QString::number(other.winId())}));
    EXPECT_TRUE(test::eventually([&] { return lost > 0; }));
    // Losing the focus alone does not end the round.
    EXPECT_EQ(finished_, 0);
}

}  // namespace
}  // namespace lumora
