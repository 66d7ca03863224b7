// Full screen, workspace and compositor: the EWMH state a real window
// manager (openbox) and a real compositor (xcompmgr) publish.

#include "desktop_fixture.h"

#include "platform/platform.h"
#include "x_client.h"

#include <QProcess>
#include <QSignalSpy>
#include <QWindow>

namespace lumora {
namespace {

using test::eventually;

// Shared set-up for the tests below. GoogleTest builds a new fixture object for each test, so each
// one gets its own Platform and its watches carry no state over from an earlier test.
class DesktopWatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LUMORA_REQUIRE_DESKTOP();
        platform_ = Platform::create();
        // A fatal failure in SetUp keeps the test body from running, so the bodies use platform_
        // without checking it again.
        ASSERT_TRUE(platform_->isX11());
    }

    // A managed window the window manager activates.
    std::unique_ptr<QWindow> activeWindow(const QRect& geometry)
    {
        auto window = std::make_unique<QWindow>();
        window->setGeometry(geometry);
        window->show();
        window->requestActivate();
        // winId() gives the X window id, creating the native window if there is none yet. wmctrl
        // takes it as a number because of -i.
        const QString id = QString::number(window->winId());
        test::run("wmctrl", {"-i", "-a", id});
        // EXPECT rather than ASSERT: the ASSERT macros return without a value and do not compile
        // in a function that returns one. After a failure here the caller still gets its window
        // and goes on.
        EXPECT_TRUE(eventually([&] { return window->isActive(); })) << "the window manager did not activate it";
        return window;
    }

    // The tests hold references to watches obtained from this object, so it has to outlive the
    // test body. As a fixture member it does.
    std::unique_ptr<Platform> platform_;
};

TEST_F(DesktopWatchTest, FullScreenSignalsOnlyChanges)
{
    auto& watch = platform_->fullScreen();
    auto window = activeWindow({100, 100, 300, 200});
    EXPECT_FALSE(watch.isFullScreen());
    // The spy starts after the window is up, so signals from opening it are not counted. Argument
    // 0 of the signal is the new state.
    QSignalSpy changed(&watch, &FullScreenWatch::changed);
    const QString id = QString::number(window->winId());

    ASSERT_TRUE(test::run("wmctrl", {"-i", "-r", id, "-b", "add,fullscreen"}));
    ASSERT_TRUE(eventually([&] { return changed.count() == 1; }));
    EXPECT_TRUE(changed.at(0).at(0).toBool());
    EXPECT_TRUE(watch.isFullScreen());

    // Another state changes on the full-screen window: the answer stays.
    ASSERT_TRUE(test::run("wmctrl", {"-i", "-r", id, "-b", "add,above"}));
    // A count read at once would pass before a wrong signal had time to arrive, so the event loop
    // runs for a while first.
    test::settle();
    EXPECT_EQ(changed.count(), 1);

    ASSERT_TRUE(test::run("wmctrl", {"-i", "-r", id, "-b", "remove,fullscreen"}));
    ASSERT_TRUE(eventually([&] { return changed.count() == 2; }));
    EXPECT_FALSE(changed.at(1).at(0).toBool());
    EXPECT_FALSE(watch.isFullScreen());
}

// A film on one monitor while the user works on the other: the desktop is
// in full screen whichever window has the focus, until the film leaves the
// workspace, is minimised or leaves full screen.
TEST_F(DesktopWatchTest, AFullScreenWindowOnAnyDisplayCountsWhateverHasTheFocus)
{
    auto& watch = platform_->fullScreen();
    // The film has to open on workspace 0, because the later switch to workspace 1 is meant to
    // leave it behind.
    ASSERT_TRUE(test::run("wmctrl", {"-s", "0"}));
    // The two monitors meet at x 1440, so the film at x 1500 is on the right one and the work
    // window at x 100 on the left one.
    auto film = activeWindow({1500, 100, 300, 200});
    const QString filmId = QString::number(film->winId());
    ASSERT_TRUE(test::run("wmctrl", {"-i", "-r", filmId, "-b", "add,fullscreen"}));
    ASSERT_TRUE(eventually([&] { return watch.isFullScreen(); }));

    QSignalSpy changed(&watch, &FullScreenWatch::changed);
    auto work = activeWindow({100, 100, 300, 200});
    test::settle();
    EXPECT_TRUE(watch.isFullScreen()) << "the focus moved to the other monitor";
    EXPECT_EQ(changed.count(), 0);

    // Another workspace: the film is not on screen.
    ASSERT_TRUE(test::run("wmctrl", {"-s", "1"}));
    ASSERT_TRUE(eventually([&] { return changed.count() == 1; }));
    EXPECT_FALSE(watch.isFullScreen());
    ASSERT_TRUE(test::run("wmctrl", {"-s", "0"}));
    // The spy is never cleared, so the counts run on through the test: 1 for leaving the
    // workspace, 2 for coming back, 3 for minimising, 4 for restoring.
    ASSERT_TRUE(eventually([&] { return changed.count() == 2; }));
    EXPECT_TRUE(watch.isFullScreen());

    // Minimised, then back.
    ASSERT_TRUE(test::run("xdotool", {"windowminimize", "--sync", filmId}));
    ASSERT_TRUE(eventually([&] { return changed.count() == 3; }));
    EXPECT_FALSE(watch.isFullScreen());
    ASSERT_TRUE(test::run("wmctrl", {"-i", "-a", filmId}));
    ASSERT_TRUE(eventually([&] { return changed.count() == 4; }));
    EXPECT_TRUE(watch.isFullScreen());

    // The film closes.
    film.reset();
    // Waits on the state, not on a count: what matters is that it ends up false once the window is
    // gone.
    ASSERT_TRUE(eventually([&] { return !watch.isFullScreen(); }));
}

// How the full-screen window goes away when nothing else can take the focus:
// openbox then leaves _NET_ACTIVE_WINDOW naming it, and the client list may
// change only later.
enum class Ending { QtDeletesIt, QtHidesIt, ClientDestroysIt, ClientDisconnects };

struct EndingCase {
    const char* name;
    Ending ending;
};

// GoogleTest finds this function by the argument's type and prints the case name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const EndingCase& row, std::ostream* out) { *out << row.name; }

class FullScreenWindowEndTest : public DesktopWatchTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(FullScreenWindowEndTest, ClosingTheFullScreenWindowLeavesFullScreen)
{
    const Ending ending = GetParam().ending;
    // In the first two endings a Qt window in this process is full screen. In the other two it is
    // a plain XCB window on a connection of its own, which Qt knows nothing about.
    const bool ours = ending == Ending::QtDeletesIt || ending == Ending::QtHidesIt;
    auto& watch = platform_->fullScreen();
    // Needed in the Qt cases too: the test reads the active window through this connection further
    // down.
    auto client = std::make_unique<test::XClient>();
    std::unique_ptr<QWindow> qtWindow;
    xcb_window_t big = XCB_WINDOW_NONE;
    if (ours) {
        qtWindow = activeWindow({100, 100, 300, 200});
        big = xcb_window_t(qtWindow->winId());
    } else {
        big = client->window(100, 100, 300, 200);
        test::run("wmctrl", {"-i", "-a", QString::number(big)});
        // There is no QWindow to ask for isActive() here, so the test compares the window id that
        // the desktop reports as active.
        ASSERT_TRUE(eventually([&] { return client->activeWindow() == big; }));
    }
    ASSERT_TRUE(test::run("wmctrl", {"-i", "-r", QString::number(big), "-b", "add,fullscreen"}));
    ASSERT_TRUE(eventually([&] { return watch.isFullScreen(); }));

    // Another window takes the focus and goes: still full screen.
    auto other = std::make_unique<QWindow>();
    other->setGeometry({1500, 100, 300, 200});
    other->show();
    test::run("wmctrl", {"-i", "-a", QString::number(other->winId())});
    ASSERT_TRUE(eventually([&] { return other->isActive(); }));
    EXPECT_TRUE(watch.isFullScreen());
    other.reset();
    // The focus must be back on the full-screen window before it ends. Otherwise another window
    // would be the active one and the case described at Ending would not be set up.
    ASSERT_TRUE(eventually([&] { return client->activeWindow() == big; }));
    ASSERT_TRUE(watch.isFullScreen());

    QSignalSpy changed(&watch, &FullScreenWatch::changed);
    switch (ending) {
    case Ending::QtDeletesIt:
        qtWindow.reset();
        break;
    case Ending::QtHidesIt:
        qtWindow->hide();
        break;
    case Ending::ClientDestroysIt:
        // XCB queues requests in a buffer, so a sync follows to make the server act on this one
        // before the wait begins.
        xcb_destroy_window(client->get(), big);
        client->sync();
        break;
    case Ending::ClientDisconnects:
        // No destroy request this time: an X server by default destroys a client's windows when
        // its connection closes. The client must not be used after this point.
        client.reset();
        break;
    }
    // Accepts one signal or more, so that a surplus one does not turn into a timeout. The exact
    // count is checked after settling.
    ASSERT_TRUE(eventually([&] { return changed.count() >= 1; }, 20)) << "still full screen after the window ended";
    EXPECT_FALSE(changed.at(0).at(0).toBool());
    EXPECT_FALSE(watch.isFullScreen());
    test::settle();
    EXPECT_EQ(changed.count(), 1);
}

// The last argument turns each case's name into the end of the test name, such as ".../QtHidesIt".
// GoogleTest requires these names to be unique and without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Endings, FullScreenWindowEndTest,
                         ::testing::Values(EndingCase{"QtDeletesIt", Ending::QtDeletesIt},
                                           EndingCase{"QtHidesIt", Ending::QtHidesIt},
                                           EndingCase{"ClientDestroysIt", Ending::ClientDestroysIt},
                                           EndingCase{"ClientDisconnects", Ending::ClientDisconnects}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DesktopWatchTest, WorkspaceSwitchIsASpaceChange)
{
    auto& watch = platform_->workspace();
    ASSERT_TRUE(test::run("wmctrl", {"-s", "0"}));
    // The watch must have caught up with workspace 0 before the spy exists, or this first switch
    // could be counted as one of the two below.
    ASSERT_TRUE(eventually([&] { return watch.current() == 0; }));
    QSignalSpy spaceChanged(&watch, &WorkspaceWatch::spaceChanged);

    ASSERT_TRUE(test::run("wmctrl", {"-s", "1"}));
    ASSERT_TRUE(eventually([&] { return spaceChanged.count() == 1; }));
    EXPECT_EQ(watch.current(), 1);

    ASSERT_TRUE(test::run("wmctrl", {"-s", "0"}));
    ASSERT_TRUE(eventually([&] { return spaceChanged.count() == 2; }));
    EXPECT_EQ(watch.current(), 0);
}

TEST_F(DesktopWatchTest, CompositorStartingAndStopping)
{
    auto& watch = platform_->compositor();
    // With a compositor already running, starting another would bring no change to observe, so the
    // test stops here.
    ASSERT_FALSE(watch.isPresent()) << "a compositor already runs in the test session";
    QSignalSpy changed(&watch, &CompositorWatch::changed);

    QProcess compositor;
    // Lets the compositor's own messages appear in the test output, which helps when it fails to
    // start.
    compositor.setProcessChannelMode(QProcess::ForwardedChannels);
    compositor.start("xcompmgr", {});
    ASSERT_TRUE(compositor.waitForStarted());
    ASSERT_TRUE(eventually([&] { return changed.count() == 1; })) << "compositor start not seen";
    EXPECT_TRUE(changed.at(0).at(0).toBool());
    EXPECT_TRUE(watch.isPresent());
    // A second platform sees the running compositor from the start.
    EXPECT_TRUE(Platform::create()->compositor().isPresent());

    // If an assertion above ends the test early, the QProcess destructor kills the compositor, so
    // it does not stay around for later tests.
    compositor.terminate();
    ASSERT_TRUE(compositor.waitForFinished(10000));
    ASSERT_TRUE(eventually([&] { return changed.count() == 2; })) << "compositor stop not seen";
    EXPECT_FALSE(changed.at(1).at(0).toBool());
    EXPECT_FALSE(watch.isPresent());
}

}  // namespace
}  // namespace lumora
