// A window going full screen while a round runs: everything comes down, and
// Qt has nothing to complain about.

#include "overlays/desktop.h"
#include "platform/overlay_surface.h"
#include "overlays/rain_view.h"
#include "tests/support/session.h"
#include "tests/platform/x_client.h"

#include <QWindow>

#include <mutex>

namespace lumora {
namespace {

using test::Session;

// Every message Qt prints while it lives.
class QtMessages {
public:
    QtMessages()
    {
        current() = this;
        previous_ = qInstallMessageHandler(&QtMessages::handle);
    }
    ~QtMessages()
    {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    QtMessages(const QtMessages&) = delete;
    QtMessages& operator=(const QtMessages&) = delete;

    QStringList all() const
    {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    static QtMessages*& current()
    {
        static QtMessages* messages = nullptr;
        return messages;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (QtMessages* self = current()) {
            std::lock_guard lock(self->mutex_);
            self->messages_.append(text);
            if (self->previous_) self->previous_(type, context, text);
        }
    }

    mutable std::mutex mutex_;
    QStringList messages_;
    QtMessageHandler previous_ = nullptr;
};

// As the program's owner does: on a change of full screen, the round ends
// and the decorations are hung again (here: not at all).
TEST(FullScreen, AWindowGoingFullScreenDuringARoundLeavesQtNothingToSay)
{
    LUMORA_REQUIRE_DESKTOP();
    Platform& platform = Session::platform();
    const QList<DisplayInfo> displays = platform.displays().list();
    const DisplayInfo left = displays.front();
    ASSERT_TRUE(test::movePointer(left.frame.center()));
    ASSERT_FALSE(platform.fullScreen().isFullScreen());

    QtMessages messages;
    Desktop desktop(platform);
    const auto couplet = Couplet::make("春满人间", "福到万家");
    QObject::connect(&platform.fullScreen(), &FullScreenWatch::changed, &desktop, [&] {
        desktop.stopRain();
        desktop.fireworkPlayer().stop();
        desktop.decorate(true, couplet, Language::simplified);
    });
    // The owner ends a round that lost the focus to another program.
    QObject::connect(&desktop, &Desktop::roundLostFocus, &desktop, [&] { desktop.stopRain(); });
    desktop.decorate(true, couplet, Language::simplified);
    desktop.play(left, Language::english, {}, {});
    ASSERT_TRUE(test::eventually([&] { return desktop.interactive() && desktop.interactive()->isActiveWindow(); }));
    ASSERT_TRUE(test::eventually([&] { return desktop.rain() && desktop.rain()->isVisible(); }));
    test::settle(300);

    // Another program's window on the right display goes full screen.
    test::XClient x;
    const xcb_window_t film = x.window(int16_t(displays.back().frame.x() + 50), 50, 300, 200);
    const QString id = QString::number(film);
    ASSERT_TRUE(test::run("wmctrl", {"-i", "-r", id, "-b", "add,fullscreen"}));
    ASSERT_TRUE(test::eventually([&] { return platform.fullScreen().isFullScreen(); }));
    EXPECT_FALSE(desktop.running());
    EXPECT_TRUE(desktop.decorations().isEmpty());
    test::settle(500);
    ASSERT_TRUE(test::run("wmctrl", {"-i", "-r", id, "-b", "remove,fullscreen"}));
    ASSERT_TRUE(test::eventually([&] { return !platform.fullScreen().isFullScreen(); }));
    test::settle(300);
    EXPECT_FALSE(desktop.decorations().isEmpty());
    desktop.close();
    test::settle(300);
    for (const QString& message : messages.all()) ADD_FAILURE() << message.toStdString();
}

}  // namespace
}  // namespace lumora
