#include "desktop_fixture.h"
#include "x_client.h"

#include "platform/platform.h"

#include <xcb/shape.h>

#include <QMouseEvent>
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

    std::vector<uint32_t> property(xcb_window_t window, const char* name)
    {
        xcb_connection_t* c = x_.get();
        auto* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, x_.atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
        std::vector<uint32_t> values;
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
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

TEST_F(WindowHelperTest, SkipsTaskbarAndShowsOnAllDesktopsBeforeAndAfterMapping)
{
    for (const bool mappedFirst : {false, true}) {
        SCOPED_TRACE(mappedFirst ? "after show" : "before show");
        QWindow window;
        window.setGeometry(100, 100, 200, 100);
        if (mappedFirst) {
            window.show();
            ASSERT_TRUE(eventually([&] { return window.isExposed(); }));
        } else {
            window.create();
        }
        platform_->windows().skipTaskbarAndPager(window);
        platform_->windows().showOnAllDesktops(window);
        window.show();
        const auto id = static_cast<xcb_window_t>(window.winId());
        EXPECT_TRUE(eventually([&] {
            return hasState(id, "_NET_WM_STATE_SKIP_TASKBAR") && hasState(id, "_NET_WM_STATE_SKIP_PAGER");
        }));
        EXPECT_TRUE(eventually([&] { return property(id, "_NET_WM_DESKTOP") == std::vector<uint32_t>{0xFFFFFFFF}; }));
    }
}

// Counts the clicks that reach it.
class ClickWindow : public QWindow {
public:
    int clicks = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++clicks; }
};

TEST_F(WindowHelperTest, ClicksOutsideTheInputRegionReachTheWindowBelow)
{
    // Unmanaged, so the window manager places nothing and adds no frame.
    ClickWindow below;
    below.setFlags(Qt::Window | Qt::X11BypassWindowManagerHint);
    below.setGeometry(200, 200, 400, 300);
    below.show();
    ClickWindow above;
    above.setFlags(Qt::Window | Qt::X11BypassWindowManagerHint);
    above.setGeometry(200, 200, 400, 300);
    above.show();
    above.raise();
    ASSERT_TRUE(eventually([&] { return below.isExposed() && above.isExposed(); }));

    // Only a 50 × 50 spot in the top-left corner takes clicks.
    platform_->windows().setInputRegion(above, QRegion(0, 0, 50, 50));
    const auto id = static_cast<xcb_window_t>(above.winId());
    xcb_connection_t* c = x_.get();
    auto* shape = xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, id, XCB_SHAPE_SK_INPUT), nullptr);
    ASSERT_NE(shape, nullptr);
    ASSERT_EQ(xcb_shape_get_rectangles_rectangles_length(shape), 1);
    const xcb_rectangle_t r = xcb_shape_get_rectangles_rectangles(shape)[0];
    std::free(shape);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.width, 50);

    ASSERT_TRUE(test::run("xdotool", {"mousemove", "400", "400", "click", "1"}));
    ASSERT_TRUE(eventually([&] { return below.clicks == 1; })) << "the click did not pass through";
    ASSERT_TRUE(test::run("xdotool", {"mousemove", "210", "210", "click", "1"}));
    ASSERT_TRUE(eventually([&] { return above.clicks == 1; })) << "the spot did not take the click";

    platform_->windows().clearInputRegion(above);
    ASSERT_TRUE(test::run("xdotool", {"mousemove", "400", "400", "click", "1"}));
    ASSERT_TRUE(eventually([&] { return above.clicks == 2; }));
    EXPECT_EQ(below.clicks, 1);
}

}  // namespace
}  // namespace lumora
