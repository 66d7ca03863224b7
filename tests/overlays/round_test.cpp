// A round played with the real pointer and keyboard.

#include "overlays/desktop.h"
#include "platform/overlay_surface.h"
#include "overlays/rain_view.h"
#include "art/ink.h"
#include "tests/support/session.h"
#include "tests/platform/x_client.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QTest>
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
        desktop_->play(display_, Language::english, [this] { ++caught_; }, [this](Round round) {
            ++finished_;
            last_ = std::move(round);
        });
        ASSERT_TRUE(desktop_->running());
        panel_ = desktop_->interactive();
        ASSERT_TRUE(test::eventually([this] { return panel_ && panel_->isActiveWindow(); }))
            << "the round's window never took the focus";
    }

    void TearDown() override
    {
        if (desktop_) desktop_->close();
        desktop_.reset();
        test::settle(100);
    }

    // Clicks the centre of an envelope that stays on screen a while longer,
    // aimed where it will be a moment from now; true when the click caught.
    bool clickAnEnvelope(int* packetId)
    {
        RainView* rain = desktop_->rain();
        const Size size = fromQt(QSizeF(rain->size()));
        const size_t before = rain->round().catches().size();
        const double lead = 0.08;  // seconds between asking and the click's arrival
        const double at = rain->elapsed() + lead;
        for (const auto& [packet, pose] : rain->round().visible(at, size, rain->reduced())) {
            const double progress = (at - packet.start) / packet.length;
            if (progress < 0.25 || progress > 0.7) continue;
            if (!test::click(rain->mapToGlobal(toQt(pose.center)))) return false;
            test::eventually([&] { return rain->round().catches().size() > before; }, 2);
            if (rain->round().catches().size() == before) return false;
            *packetId = rain->round().catches().back().packet.id;
            return true;
        }
        return false;
    }

    DisplayInfo display_;
    std::unique_ptr<Desktop> desktop_;
    QPointer<OverlaySurface> panel_;
    int caught_ = 0;
    int finished_ = 0;
    std::optional<Round> last_;
};

TEST_F(RoundTest, AClickOnAnEnvelopeCatchesItOnce)
{
    RainView* rain = desktop_->rain();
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
    for (const Catch& c : rain->round().catches()) EXPECT_TRUE(ids.insert(c.packet.id).second) << c.packet.id;
    EXPECT_EQ(caught_, int(rain->round().catches().size()));
    EXPECT_EQ(finished_, 0);
}

// A screen reader meets a named round and hears its count as it changes
// (the name changes with an announcement), though not once per click in a
// flurry of them.
TEST_F(RoundTest, AScreenReaderHearsTheCountWithoutAFlurry)
{
    RainView* rain = desktop_->rain();
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(rain);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->role(), QAccessible::Canvas);
    EXPECT_EQ(view->text(QAccessible::Name), "Red envelope rain");
    EXPECT_FALSE(view->text(QAccessible::Description).isEmpty());

    ASSERT_TRUE(test::eventually([&] { return rain->elapsed() > 3; }));
    // Several catches within one frame: judged at the frame's time, where
    // the poses are.
    const Size size = fromQt(QSizeF(rain->size()));
    int caught = 0;
    for (const auto& [packet, pose] : rain->round().visible(rain->elapsed(), size, rain->reduced())) {
        if (caught == 3) break;
        QTest::mouseClick(rain, Qt::LeftButton, Qt::NoModifier, toQt(pose.center).toPoint());
        caught = int(rain->round().catches().size());
    }
    ASSERT_GE(caught, 2) << "too few envelopes to catch at once";
    EXPECT_EQ(view->text(QAccessible::Name), "Red envelope rain: 1 caught") << "said at once, the rest waits";
    // The rest is said once the moment has passed.
    const QString last = QStringLiteral("Red envelope rain: %1 caught").arg(caught);
    EXPECT_TRUE(test::eventually([&] { return view->text(QAccessible::Name) == last; }));
}

TEST_F(RoundTest, EscapeFinishesOnceWithTheCatchesSoFar)
{
    RainView* rain = desktop_->rain();
    ASSERT_TRUE(test::eventually([&] { return rain->elapsed() > 2; }));
    int id = -1;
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
    test::settle(500);
    EXPECT_EQ(finished_, 1);
}

TEST_F(RoundTest, WithoutInputTheRoundFinishesOnceAtTwentySeconds)
{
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
    test::settle(800);
    EXPECT_EQ(finished_, 0);
    EXPECT_FALSE(panel_ && panel_->isVisible());
}

TEST_F(RoundTest, LosingTheFocusIsReported)
{
    int lost = 0;
    QObject::connect(desktop_.get(), &Desktop::roundLostFocus, [&] { ++lost; });
    // A window of Lumora's own (the settings, the card) takes the focus: the
    // round goes on.
    test::Target own(QRect(display_.frame.topLeft() + QPoint(40, 200), QSize(200, 150)), Qt::gray);
    ASSERT_TRUE(own.appear());
    ASSERT_TRUE(test::run("xdotool", {"windowactivate", "--sync", QString::number(own.winId())}));
    ASSERT_TRUE(test::eventually([&] { return own.isActiveWindow(); }));
    test::settle(800);
    EXPECT_EQ(lost, 0);

    // Another application takes it from there: that ends it.
    test::OtherApplication other(display_.frame.topLeft() + QPoint(300, 200));
    ASSERT_TRUE(other.started());
    ASSERT_TRUE(other.activate());
    EXPECT_TRUE(test::eventually([&] { return lost > 0; }));
    EXPECT_EQ(finished_, 0);
}

// Another program (a menu, a hot-key daemon) holds the keyboard a moment:
// the focus never left the round.
TEST_F(RoundTest, AnotherClientsKeyboardGrabIsNotALossOfFocus)
{
    int lost = 0;
    QObject::connect(desktop_.get(), &Desktop::roundLostFocus, [&] { ++lost; });
    test::XClient x;
    xcb_connection_t* c = x.get();
    auto* grab = xcb_grab_keyboard_reply(
        c, xcb_grab_keyboard(c, 0, x.root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    ASSERT_NE(grab, nullptr);
    ASSERT_EQ(grab->status, XCB_GRAB_STATUS_SUCCESS);
    std::free(grab);
    ASSERT_TRUE(test::eventually([&] { return !panel_->isActiveWindow(); })) << "Qt did not see the grab";
    test::settle(1500);
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    x.sync();
    ASSERT_TRUE(test::eventually([&] { return panel_->isActiveWindow(); }));
    test::settle();
    EXPECT_EQ(lost, 0);
    EXPECT_TRUE(desktop_->running());

    // A real change of application afterwards is still seen.
    test::OtherApplication other(display_.frame.topLeft() + QPoint(40, 200));
    ASSERT_TRUE(other.started());
    ASSERT_TRUE(other.activate());
    EXPECT_TRUE(test::eventually([&] { return lost == 1; }));
}

// Alt+F4 or the window manager's menu: the round ends as any interruption
// does, without a card, instead of playing on unseen.
TEST_F(RoundTest, TheWindowManagerCannotHideTheRound)
{
    int interrupted = 0;
    QObject::connect(desktop_.get(), &Desktop::roundInterrupted, [&] { ++interrupted; });
    const QString id = QString::number(panel_->winId());
    test::XClient x;
    const auto actions = test::property(x, xcb_window_t(panel_->winId()), "_NET_WM_ALLOWED_ACTIONS");
    for (const char* action : {"_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_RESIZE"}) {
        EXPECT_EQ(std::count(actions.begin(), actions.end(), x.atom(action)), 0) << action;
    }

    ASSERT_TRUE(test::run("wmctrl", {"-i", "-c", id}));
    ASSERT_TRUE(test::eventually([&] { return interrupted == 1; }));
    EXPECT_FALSE(desktop_->running());
    test::settle();
    EXPECT_EQ(finished_, 0);
    EXPECT_FALSE(panel_ && panel_->isVisible());

    // Minimising leaves either the round on screen or no round at all.
    desktop_->play(display_, Language::english, {}, [this](Round) { ++finished_; });
    QPointer<OverlaySurface> panel = desktop_->interactive();
    ASSERT_TRUE(test::eventually([&] { return panel && panel->isActiveWindow(); }));
    ASSERT_TRUE(test::run("xdotool", {"windowminimize", QString::number(panel->winId())}));
    test::settle();
    if (desktop_->running()) {
        EXPECT_TRUE(panel->isVisible() && !panel->isMinimized());
        EXPECT_EQ(interrupted, 1);
    } else {
        EXPECT_EQ(interrupted, 2);
    }
    EXPECT_EQ(finished_, 0);
}

// Window managers that prevent focus stealing compare user times: the
// round's window carries one from the moment it was asked for, whatever
// input the program saw last.
TEST(RoundWindow, CarriesAFreshUserTime)
{
    LUMORA_REQUIRE_DESKTOP();
    const DisplayInfo display = Session::platform().displays().list().front();
    ASSERT_TRUE(test::movePointer(display.frame.center()));
    test::XClient x;
    const xcb_window_t other = x.window(200, 200, 300, 200);
    ASSERT_TRUE(test::run("wmctrl", {"-i", "-a", QString::number(other)}));
    ASSERT_TRUE(test::eventually([&] { return x.activeWindow() == other; }));
    test::settle(100);

    const xcb_timestamp_t before = test::serverTime(x);
    Desktop desktop(Session::platform());
    desktop.play(display, Language::english, {}, {});
    ASSERT_TRUE(desktop.interactive());
    // Shown at once, or once the screen has settled without a compositor.
    ASSERT_TRUE(test::eventually([&] { return desktop.interactive()->isVisible(); }));
    const auto id = xcb_window_t(desktop.interactive()->winId());
    // Read without running the event loop: Qt's own later updates must not
    // stand in for the one made when the window came up.
    auto userTime = [&]() -> uint32_t {
        const auto named = test::property(x, id, "_NET_WM_USER_TIME_WINDOW");
        const auto time = test::property(x, named.empty() ? id : named.front(), "_NET_WM_USER_TIME");
        return time.size() == 1 ? time.front() : 0;
    };
    QDeadlineTimer deadline(5000);
    while (userTime() < before && !deadline.hasExpired()) QThread::msleep(20);
    EXPECT_GE(userTime(), before);
    ASSERT_TRUE(test::eventually([&] { return desktop.interactive()->isActiveWindow(); }));
    desktop.close();
}

// What the catch callback below learns about itself, kept outside it: once
// it has ended the round, its own captures may already be gone.
const void* destroyedWitness = nullptr;
bool callbackIntact = false;

// Records, when destroyed, which copy it was.
struct Witness {
    ~Witness() { destroyedWitness = this; }
};

TEST(RainView, ACatchCallbackMayEndTheRound)
{
    LUMORA_REQUIRE_DESKTOP();
    const DisplayInfo display = Session::platform().displays().list().front();
    ASSERT_TRUE(test::movePointer(display.frame.center()));
    Desktop desktop(Session::platform());
    int caught = 0, finished = 0;
    static Desktop* target = nullptr;
    target = &desktop;
    desktop.play(display, Language::english, [witness = Witness(), &caught] {
        ++caught;
        target->stopRain();
        // The callback that runs must outlive its own call.
        callbackIntact = destroyedWitness != &witness;
    }, [&](Round) { ++finished; });
    ASSERT_TRUE(desktop.running());
    QPointer<RainView> rain = desktop.rain();
    ASSERT_TRUE(test::eventually([&] { return rain->elapsed() > 2; }));

    // A click on an envelope as the last frame shows it, handled at once.
    const Size size = fromQt(QSizeF(rain->size()));
    const auto shown = rain->round().visible(rain->elapsed(), size, rain->reduced());
    ASSERT_FALSE(shown.empty());
    const QPointF at = toQt(shown.front().second.center);
    QMouseEvent press(QEvent::MouseButtonPress, at, rain->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    destroyedWitness = nullptr;
    callbackIntact = false;
    QCoreApplication::sendEvent(rain, &press);
    EXPECT_EQ(caught, 1);
    EXPECT_TRUE(callbackIntact) << "the catch callback was destroyed while it ran";
    EXPECT_FALSE(desktop.running());
    test::settle();
    EXPECT_EQ(finished, 0);
    target = nullptr;
}

}  // namespace
}  // namespace lumora
