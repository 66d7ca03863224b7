/*
 * Exercises the window helper against a running X server and window manager. Qt windows are the
 * subjects, while a separate X client plays the other program and reads back what the server
 * holds: properties, focus and stacking order. The window manager acts in its own time, so
 * outcomes are polled with eventually rather than checked at once. Where a test needs the focus to
 * be elsewhere, it opens a window through that client and activates it with wmctrl first.
 */
#include "desktop_fixture.h"
#include "x_client.h"

#include "platform/platform.h"

#include <QWindow>

#include <algorithm>

namespace lumora {
namespace {

using test::eventually;

class WindowHelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LUMORA_REQUIRE_DESKTOP();
        platform_ = Platform::create();
        ASSERT_TRUE(platform_->isX11());
    }

    // Returns the property's 32-bit items. A property that is absent or has another format gives
    // an empty vector, so callers cannot tell these apart from an empty list.
    std::vector<uint32_t> property(xcb_window_t window, const char* name)
    {
        xcb_connection_t* c = x_.get();
        // The length limit counts 4-byte units: 64 of them, so at most 64 atoms or numbers are
        // read.
        auto* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, x_.atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
        std::vector<uint32_t> values;
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            // The value length is in bytes, so two atoms report 8 and give 2 items.
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        // The caller owns an xcb reply and frees it with free, which accepts null. The values were
        // copied out above.
        std::free(reply);
        return values;
    }

    bool hasState(xcb_window_t window, const char* state)
    {
        const auto states = property(window, "_NET_WM_STATE");
        return std::find(states.begin(), states.end(), x_.atom(state)) != states.end();
    }

    std::unique_ptr<Platform> platform_;
    test::XClient x_;
};

TEST_F(WindowHelperTest, SkipsTaskbarAndPagerBeforeAndAfterMapping)
{
    // The two rounds take different routes: before mapping, a client writes _NET_WM_STATE itself;
    // once the window is mapped, it has to ask the window manager for the change.
    for (const bool mappedFirst : {false, true}) {
        SCOPED_TRACE(mappedFirst ? "after show" : "before show");
        QWindow window;
        window.setGeometry(100, 100, 200, 100);
        if (mappedFirst) {
            window.show();
            ASSERT_TRUE(eventually([&] { return window.isExposed(); }));
        } else {
            // Makes the native window without mapping it, so the helper has an id to work on.
            window.create();
        }
        platform_->windows().skipTaskbarAndPager(window);
        window.show();
        const auto id = static_cast<xcb_window_t>(window.winId());
        // Read after show() in both rounds, so a state that got lost during mapping would fail
        // too.
        EXPECT_TRUE(eventually([&] {
            return hasState(id, "_NET_WM_STATE_SKIP_TASKBAR") && hasState(id, "_NET_WM_STATE_SKIP_PAGER");
        }));
    }
}

TEST_F(WindowHelperTest, AFixedWindowOffersNeitherMovingNorResizing)
{
    QWindow window;
    window.setFlags(Qt::Window | Qt::FramelessWindowHint);
    window.setGeometry(100, 100, 300, 200);
    window.create();
    platform_->windows().fixInPlace(window);
    window.show();
    const auto id = static_cast<xcb_window_t>(window.winId());
    // The window manager writes this list when it takes charge of the window. Until then it is
    // empty, and the two refusals below would pass for no reason.
    ASSERT_TRUE(eventually([&] { return !property(id, "_NET_WM_ALLOWED_ACTIONS").empty(); }));
    const auto actions = property(id, "_NET_WM_ALLOWED_ACTIONS");
    auto allowed = [&](const char* action) {
        return std::find(actions.begin(), actions.end(), x_.atom(action)) != actions.end();
    };
    EXPECT_FALSE(allowed("_NET_WM_ACTION_MOVE"));
    EXPECT_FALSE(allowed("_NET_WM_ACTION_RESIZE"));
    // Proves that the list holds real entries and that only the unwanted actions were withdrawn.
    EXPECT_TRUE(allowed("_NET_WM_ACTION_CLOSE"));
}

TEST_F(WindowHelperTest, ActivationCarriesAFreshUserTime)
{
    QWindow window;
    window.setGeometry(100, 100, 300, 200);
    window.show();
    ASSERT_TRUE(eventually([&] { return window.isExposed(); }));
    // Another client's window has the focus.
    const xcb_window_t other = x_.window(600, 100, 300, 200);
    ASSERT_TRUE(test::run("wmctrl", {"-i", "-a", QString::number(other)}));
    ASSERT_TRUE(eventually([&] { return x_.activeWindow() == other; }));

    // Taken from the server's clock just before activating, as the lower bound for the user time.
    // Window managers may refuse to give focus on a stale timestamp.
    const xcb_timestamp_t before = test::serverTime(x_);
    platform_->windows().activate(window);
    ASSERT_TRUE(eventually([&] { return window.isActive(); })) << "the window manager did not activate it";
    const auto id = static_cast<xcb_window_t>(window.winId());
    // A client may keep its user time on a separate window named by this property. When there is
    // none, the time is on the window itself.
    const auto named = property(id, "_NET_WM_USER_TIME_WINDOW");
    const auto time = property(named.empty() ? id : named.front(), "_NET_WM_USER_TIME");
    ASSERT_EQ(time.size(), 1u);
    EXPECT_GE(time.front(), before);
}

TEST_F(WindowHelperTest, InputFocusStaysThroughAnotherClientsKeyboardGrab)
{
    QWindow window;
    window.setGeometry(100, 100, 300, 200);
    window.show();
    ASSERT_TRUE(test::run("wmctrl", {"-i", "-a", QString::number(window.winId())}));
    ASSERT_TRUE(eventually([&] { return window.isActive(); }));
    EXPECT_TRUE(platform_->windows().hasInputFocus(window));

    xcb_connection_t* c = x_.get();
    // A grab makes the server send focus-out events although the input focus stays where it was.
    // Qt therefore reports the window inactive, and the helper must still say that it has the
    // focus.
    auto* grab = xcb_grab_keyboard_reply(
        c, xcb_grab_keyboard(c, 0, x_.root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    ASSERT_NE(grab, nullptr);
    EXPECT_EQ(grab->status, XCB_GRAB_STATUS_SUCCESS);
    std::free(grab);
    ASSERT_TRUE(eventually([&] { return !window.isActive(); })) << "Qt did not see the grab";
    EXPECT_TRUE(platform_->windows().hasInputFocus(window));
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    // xcb queues requests, so the release has to get through before wmctrl moves the focus.
    x_.sync();

    const xcb_window_t other = x_.window(600, 100, 300, 200);
    ASSERT_TRUE(test::run("wmctrl", {"-i", "-a", QString::number(other)}));
    ASSERT_TRUE(eventually([&] { return x_.activeWindow() == other; }));
    // The counterpart to the grab: once the focus has really moved, the helper must say so.
    EXPECT_FALSE(platform_->windows().hasInputFocus(window));
}

// An unmanaged window (fireworks over a still) takes the keyboard from the
// window manager's active window, whatever input Qt saw last, and gives it
// back when it goes.
TEST_F(WindowHelperTest, AnUnmanagedWindowTakesTheKeyboardWhenAsked)
{
    const xcb_window_t other = x_.window(600, 100, 300, 200);
    ASSERT_TRUE(test::run("wmctrl", {"-i", "-a", QString::number(other)}));
    ASSERT_TRUE(eventually([&] { return x_.activeWindow() == other; }));
    test::settle(100);

    auto loose = std::make_unique<QWindow>();
    // The window manager does not manage such a window and will not focus it, so focus() has to
    // obtain the keyboard itself.
    loose->setFlags(Qt::Window | Qt::X11BypassWindowManagerHint);
    loose->setGeometry(50, 50, 400, 300);
    loose->show();
    // Called straight after show(), with no wait for exposure. X refuses focus to a window that is
    // not yet viewable, so the helper has to handle that too.
    platform_->windows().focus(*loose);
    EXPECT_TRUE(eventually([&] { return loose->isActive(); }));
    EXPECT_TRUE(platform_->windows().hasInputFocus(*loose));

    loose.reset();
    EXPECT_TRUE(eventually([&] {
        // The Qt window is gone, so the server is asked directly who has the focus. A null reply
        // counts as not yet and is polled again.
        auto* reply = xcb_get_input_focus_reply(x_.get(), xcb_get_input_focus(x_.get()), nullptr);
        const bool back = reply && reply->focus == other;
        std::free(reply);
        return back;
    })) << "the focus did not go back to the window manager's choice";
}

TEST_F(WindowHelperTest, AnUnmanagedWindowStacksBelowAManagedOne)
{
    QWindow managed;
    managed.setFlags(Qt::Window | Qt::WindowStaysOnTopHint);
    managed.setGeometry(100, 100, 300, 200);
    managed.show();
    ASSERT_TRUE(eventually([&] { return managed.isExposed(); }));
    QWindow loose;
    loose.setFlags(Qt::Window | Qt::X11BypassWindowManagerHint);
    loose.setGeometry(50, 50, 600, 400);
    loose.show();
    // Puts the loose window on top first, so that the final order cannot be there by chance.
    loose.raise();
    ASSERT_TRUE(eventually([&] { return loose.isExposed(); }));

    platform_->windows().stackBelow(loose, managed);
    // A window manager usually wraps a managed window in a frame, and the frame is what is stacked
    // beside the loose window.
    const xcb_window_t frame = test::topLevel(x_, static_cast<xcb_window_t>(managed.winId()));
    EXPECT_TRUE(eventually([&] {
        const auto order = test::stacking(x_);
        const auto below = std::find(order.begin(), order.end(), xcb_window_t(loose.winId()));
        const auto above = std::find(order.begin(), order.end(), frame);
        // The order runs from bottom to top, and the two must be adjacent: loose at 3 and frame at
        // 4 passes, loose at 3 and frame at 5 fails. Both are checked against end() before the
        // iterator is advanced.
        return below != order.end() && above != order.end() && below + 1 == above;
    }));
}

}  // namespace
}  // namespace lumora
