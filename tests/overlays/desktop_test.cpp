// Where the desktop puts its panels, and what full screen does to them.

#include "overlays/desktop.h"
#include "overlays/lantern_strip.h"
#include "platform/overlay_surface.h"
#include "overlays/rain_view.h"
#include "art/ink.h"
#include "art/scroll.h"
#include "tests/support/session.h"
#include "tests/platform/desktop_fixture.h"
#include "tests/platform/test_logind.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QMouseEvent>

#include <iostream>
#include <QPainter>
#include <QWindow>

#include <cmath>

namespace lumora {
namespace {

using test::Session;

// Puts panels up through a Desktop on a running session and reads back where they are, in which
// order, and what takes them down again. A test builds its own Desktop, calls decorate() and
// play(), then looks at decorations(), interactive(), rain() and the firework player.
// decorations() has a fixed order that the index arithmetic relies on: two scrolls per display
// first, if there is a couplet, then one lantern strip per display. Windows and deletions take
// effect through the event loop, so many checks poll with test::eventually. The tests share the
// pointer and, but for the lock test, the session's Platform.
QList<DisplayInfo> displays() { return Session::platform().displays().list(); }

TEST(Desktop, LanternStripsHangAcrossTheTopOfEveryVisibleFrame)
{
    LUMORA_REQUIRE_DESKTOP();
    Desktop desktop(Session::platform());
    // The flag asks for lanterns and the optional for a couplet, so this hangs strips alone and
    // decoration i belongs to display i.
    desktop.decorate(true, std::nullopt, Language::english);
    const QList<DisplayInfo> list = displays();
    ASSERT_EQ(desktop.decorations().size(), list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QRect vf = list[i].visibleFrame;
        OverlaySurface* strip = desktop.decorations()[i];
        // A strip is as wide as the visible frame and at most 124 high: a frame 1080 high gives
        // 124, one of only 100 gives 100.
        EXPECT_EQ(strip->geometry(), QRect(vf.x(), vf.y(), vf.width(), std::min(124, vf.height()))) << i;
        // The native window handle can be null until the window is created, and exposure is
        // reported later still, so the handle is tested first and both are polled.
        ASSERT_TRUE(test::eventually([&] { return strip->windowHandle() && strip->windowHandle()->isExposed(); }));
        auto* lanterns = qobject_cast<LanternStrip*>(strip->content());
        ASSERT_NE(lanterns, nullptr);
        EXPECT_EQ(lanterns->size(), strip->size());
        EXPECT_EQ(lanterns->anchors().size(), Ink::anchors(vf.width()).size());
    }
    // Hanging again replaces, never adds.
    desktop.decorate(true, std::nullopt, Language::english);
    EXPECT_EQ(desktop.decorations().size(), list.size());
    desktop.decorate(false, std::nullopt, Language::english);
    // With neither lanterns nor a couplet asked for, decorate() only takes down what hung before.
    EXPECT_TRUE(desktop.decorations().isEmpty());
}

// Lanterns, scrolls and the fireworks are pictures for the eye alone: a
// screen reader finds no role, no name and nothing inside them, and they
// count as invisible, while the round stays a named, visible object.
TEST(Desktop, DecorationsStayOutOfAScreenReadersWay)
{
    LUMORA_REQUIRE_DESKTOP();
    Desktop desktop(Session::platform());
    desktop.decorate(true, Couplet::make("春满人间", "福到万家"), Language::simplified);
    ASSERT_TRUE(desktop.fireworkPlayer().play(false));
    ASSERT_TRUE(test::eventually([&] { return desktop.fireworkPlayer().overlays().size() == displays().size(); }));
    // Gathered as plain widgets so that strips, scrolls and shows all pass through the same
    // checks.
    QList<QWidget*> decorations(desktop.decorations().begin(), desktop.decorations().end());
    for (OverlaySurface* show : desktop.fireworkPlayer().overlays()) decorations << show;
    // On two displays that is 2 strips, 4 scrolls and 2 shows: 8 panels.
    ASSERT_EQ(decorations.size(), displays().size() * 4);  // a strip, two scrolls, a show
    for (QWidget* decoration : decorations) {
        QAccessibleInterface* seen = QAccessible::queryAccessibleInterface(decoration);
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(seen->role(), QAccessible::NoRole);
        EXPECT_TRUE(seen->state().invisible);
        // Each panel holds a content widget, so a count of zero shows that the content is not
        // offered to the reader either.
        EXPECT_EQ(seen->childCount(), 0);
        EXPECT_TRUE(seen->text(QAccessible::Name).isEmpty());
    }
    desktop.fireworkPlayer().stop();
}

TEST(Desktop, CoupletScrollsComeFirstWhereTheModelPutsThem)
{
    LUMORA_REQUIRE_DESKTOP();
    Desktop desktop(Session::platform());
    const auto couplet = Couplet::make("春满人间", "福到万家");
    ASSERT_TRUE(couplet);
    desktop.decorate(true, couplet, Language::simplified);
    const QList<DisplayInfo> list = displays();

    // Runs on across the displays: the first uses 0 and 1, the second 2 and 3. After the loop it
    // is the index of the first lantern strip.
    qsizetype next = 0;
    for (const DisplayInfo& display : list) {
        const QRect vf = display.visibleFrame;
        const std::vector<Rect> frames = Couplet::frames(fromQt(QSizeF(vf.size())));
        ASSERT_EQ(frames.size(), 2u);
        for (const Rect& r : frames) {
            // Fatal on purpose, so that a list that is too short ends the test before the index
            // below reaches past its end.
            ASSERT_LT(next, desktop.decorations().size());
            const QRect g = desktop.decorations()[next++]->geometry();
            // The model's frames start from the visible frame's own corner, so the display's
            // offset is added: r.x = 20 on a display at x = 1920 belongs at 1940. The model works
            // in real numbers and windows in whole ones, hence the tolerance of a half.
            EXPECT_NEAR(g.x(), vf.x() + r.x, 0.5);
            EXPECT_NEAR(g.y(), vf.y() + r.y, 0.5);
            EXPECT_NEAR(g.width(), r.width, 0.5);
            EXPECT_NEAR(g.height(), r.height, 0.5);
        }
    }
    // Then one lantern strip per display.
    ASSERT_EQ(desktop.decorations().size(), next + list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        // The cast gives null for any other content, so a scroll standing in a strip's place fails
        // here.
        EXPECT_NE(qobject_cast<LanternStrip*>(desktop.decorations()[next + i]->content()), nullptr);
    }
}

// The pixels a panel's content paints, for comparing with a picture.
QImage pixelsOf(QWidget* content)
{
    // grab() renders the widget itself instead of reading the screen, so windows lying over it do
    // not matter. The conversion gives both sides of a comparison the same pixel format.
    return content->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The share of pixels in which two pictures of the same size differ.
double difference(const QImage& a, const QImage& b)
{
    // A null picture or one of another size counts as wholly different. This also keeps the
    // division below away from zero.
    if (a.size() != b.size() || a.isNull()) return 1;
    long long differ = 0;
    for (int y = 0; y < a.height(); ++y) {
        // Each comparison adds 0 or 1; a pixel that is off in a single channel counts as much as
        // one that is wholly different.
        for (int x = 0; x < a.width(); ++x) differ += a.pixel(x, y) != b.pixel(x, y);
    }
    // For a picture of 100 by 400 with 200 differing pixels this is 200 / 40000 = 0.005, which the
    // 0.01 limit below still takes as a match.
    return double(differ) / (double(a.width()) * a.height());
}

TEST(Desktop, TheLeftScrollCarriesTheLeftLine)
{
    LUMORA_REQUIRE_DESKTOP();
    Desktop desktop(Session::platform());
    // Lines of different length, so their scrolls differ in every cell.
    const auto couplet = Couplet::make("春满人间百花开", "福到万家");
    ASSERT_TRUE(couplet);
    // Without lanterns the list holds scrolls only, so display i has its left one at 2 * i and its
    // right one at 2 * i + 1.
    desktop.decorate(false, couplet, Language::simplified);
    const QList<DisplayInfo> list = displays();
    ASSERT_EQ(desktop.decorations().size(), 2 * list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        for (int side = 0; side < 2; ++side) {
            OverlaySurface* scroll = desktop.decorations()[2 * i + side];
            const QString line = QString::fromStdString(side == 0 ? couplet->left : couplet->right);
            const QString other = QString::fromStdString(side == 0 ? couplet->right : couplet->left);
            // Draws the expected scroll with Ink directly, at the panel's size and the display's
            // scale. The scale matters: a picture with another number of pixels would make
            // difference() return 1.
            auto render = [&](const QString& text) {
                return Ink::bitmap(QSizeF(scroll->size()), list[i].scale, [&](QPainter& p) {
                    Ink::scroll(p, text, QRectF(QPointF(0, 0), QSizeF(scroll->size())), Language::simplified);
                }).convertToFormat(QImage::Format_ARGB32_Premultiplied);
            };
            const QImage shown = pixelsOf(scroll->content());
            EXPECT_LT(difference(shown, render(line)), 0.01) << "display " << i << " side " << side;
            // The other line must not match. Without this check the one above would prove little,
            // since the two lines' pictures might be too alike to tell apart.
            EXPECT_GT(difference(shown, render(other)), 0.01) << "display " << i << " side " << side;
        }
    }
}

// The program runs for weeks, re-hanging its decorations every day and on
// every display change: panels that come down must be deleted, not hidden.
TEST(Desktop, PanelsThatComeDownAreDeleted)
{
    LUMORA_REQUIRE_DESKTOP();
    auto overlays = [] {
        // Deletions are queued: let them happen, as the event loop would.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qsizetype count = 0;
        // topLevelWidgets() lists hidden widgets too, so a panel that was only hidden still
        // counts.
        for (QWidget* widget : QApplication::topLevelWidgets()) count += qobject_cast<OverlaySurface*>(widget) != nullptr;
        return count;
    };
    // Later counts are compared with this one and not with zero, so panels that already exist in
    // the process do no harm.
    const qsizetype before = overlays();
    const DisplayInfo left = displays().front();
    ASSERT_TRUE(test::movePointer(left.frame.center()));
    test::Compositor compositor;  // fireworks are shown only with one
    ASSERT_TRUE(compositor.started());
    Desktop desktop(Session::platform());
    const auto couplet = Couplet::make("春满人间", "福到万家");
    int finished = 0;
    for (int i = 0; i < 4; ++i) {
        desktop.decorate(true, couplet, Language::simplified);
        desktop.fireworkPlayer().play(false);
        ASSERT_FALSE(desktop.fireworkPlayer().overlays().isEmpty());
        desktop.play(left, Language::english, {}, [&](Round) { ++finished; });
        ASSERT_TRUE(desktop.running());
        test::settle(100);
        // Half the rounds end with their card, half without.
        if (i % 2 == 0) {
            desktop.finishRain();
        } else {
            desktop.stopRain();
        }
        // Only finishRain(), on even i, calls back. After i = 0, 1, 2, 3 the count must be 1, 1,
        // 2, 2, which is what the whole-number division gives.
        EXPECT_EQ(finished, (i + 2) / 2);
    }
    // Only what hangs now may be left: panels of the rounds, of the shows and of the three earlier
    // hangings have to be gone.
    EXPECT_TRUE(test::eventually([&] { return overlays() == before + desktop.decorations().size(); }))
        << overlays() - before << " panels up, " << desktop.decorations().size() << " hanging";
    desktop.close();
    EXPECT_TRUE(test::eventually([&] { return overlays() == before; })) << overlays() - before << " panels left";
}

TEST(Desktop, RoundCoversTheVisibleFrameOfTheDisplayUnderThePointer)
{
    LUMORA_REQUIRE_DESKTOP();
    const QList<DisplayInfo> list = displays();
    // The round is started on the last display and the pointer later moved to the first, so the
    // two must differ.
    ASSERT_GE(list.size(), 2) << "the test desktop has two monitors";
    const DisplayInfo right = list.back();
    ASSERT_TRUE(test::movePointer(right.frame.center()));

    Desktop desktop(Session::platform());
    // Picks the display under the pointer, which is why the pointer is moved before this call.
    const auto display = desktop.screen();
    ASSERT_TRUE(display);
    EXPECT_EQ(display->frame, right.frame);

    int finished = 0;
    desktop.play(*display, Language::english, {}, [&](Round) { ++finished; });
    ASSERT_TRUE(desktop.running());
    OverlaySurface* panel = desktop.interactive();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(test::eventually([&] { return panel->windowHandle() && panel->windowHandle()->isExposed(); }));
    // Where the window manager really put it.
    EXPECT_TRUE(test::eventually([&] { return panel->frameGeometry() == right.visibleFrame; }))
        << panel->frameGeometry().x() << "," << panel->frameGeometry().y() << " "
        << panel->frameGeometry().width() << "x" << panel->frameGeometry().height();
    EXPECT_EQ(desktop.rain()->size(), right.visibleFrame.size());
    // Off the task bar and the pager.
    QProcess xprop;
    // xprop asks the X server for the property, so this sees the state kept on the window and not
    // what Qt remembers having asked for.
    xprop.start("xprop", {"-id", QString::number(panel->winId()), "_NET_WM_STATE"});
    ASSERT_TRUE(xprop.waitForFinished(10000));
    const QString state = QString::fromLocal8Bit(xprop.readAllStandardOutput());
    EXPECT_TRUE(state.contains("_NET_WM_STATE_SKIP_TASKBAR")) << state.toStdString();
    EXPECT_TRUE(state.contains("_NET_WM_STATE_SKIP_PAGER")) << state.toStdString();

    // A second play changes nothing, wherever the pointer is now.
    ASSERT_TRUE(test::movePointer(list.front().frame.center()));
    RainView* first = desktop.rain();
    // A copy, so the comparison after the second play is with the packets as they were before it.
    const Round round = first->round();
    desktop.play(*desktop.screen(), Language::english, {}, [&](Round) { ++finished; });
    EXPECT_EQ(desktop.rain(), first);
    EXPECT_EQ(desktop.interactive(), panel);
    EXPECT_EQ(desktop.rain()->round().packets(), round.packets());

    desktop.stopRain();
    EXPECT_FALSE(desktop.running());
    test::settle();
    // stopRain() ends a round without its callback. Settling first gives a queued call time to
    // show up, and both plays share this counter.
    EXPECT_EQ(finished, 0);
}

TEST(Desktop, IdleStopsAndRepeatedClosesAreHarmless)
{
    LUMORA_REQUIRE_DESKTOP();
    Desktop desktop(Session::platform());
    // No round and no show was ever started here, so both stops meet an idle desktop.
    desktop.stopRain();
    desktop.fireworkPlayer().stop();
    desktop.decorate(true, Couplet::make("A", "B"), Language::english);
    desktop.close();
    desktop.close();
    EXPECT_TRUE(desktop.decorations().isEmpty());
    EXPECT_FALSE(desktop.running());
}

// A film in full screen on the right monitor while the user works on the
// left one: nothing hangs anywhere and no round starts.
TEST(Desktop, FullScreenTakesEverythingDownAndRefusesRounds)
{
    LUMORA_REQUIRE_DESKTOP();
    Platform& platform = Session::platform();
    Desktop desktop(platform);
    const DisplayInfo left = displays().front();
    const DisplayInfo right = displays().back();
    ASSERT_TRUE(test::movePointer(left.frame.center()));

    int finished = 0;
    desktop.decorate(true, std::nullopt, Language::english);
    desktop.play(left, Language::english, {}, [&](Round) { ++finished; });
    ASSERT_TRUE(desktop.running());

    // Starts as an ordinary window inside the right display, so that this is the display it fills
    // when it goes full screen.
    test::Target film(QRect(right.frame.topLeft() + QPoint(50, 50), QSize(300, 200)), Qt::darkBlue);
    film.showFullScreen();
    film.raise();
    film.activateWindow();
    ASSERT_TRUE(test::eventually([&] { return platform.fullScreen().isFullScreen(); }))
        << "the window manager did not make the window full screen";
    test::Target work(QRect(left.frame.topLeft() + QPoint(50, 50), QSize(300, 200)), Qt::gray);
    ASSERT_TRUE(work.appear());
    // Moves the focus to the other display. The film is then no longer the active window, yet it
    // must still count as full screen.
    ASSERT_TRUE(test::run("xdotool", {"windowactivate", "--sync", QString::number(work.winId())}));
    ASSERT_TRUE(test::eventually([&] { return work.isActiveWindow(); }));

    // Asked for while the film still fills its display, so nothing may hang, not even on the
    // display without it. The round begun earlier must be over by now as well.
    desktop.decorate(true, std::nullopt, Language::english);
    EXPECT_TRUE(desktop.decorations().isEmpty());
    EXPECT_FALSE(desktop.running());
    desktop.play(left, Language::english, {}, [&](Round) { ++finished; });
    EXPECT_FALSE(desktop.running());
    test::settle();
    // Neither the round that was taken down nor the one that was refused may report an end.
    EXPECT_EQ(finished, 0);

    film.showNormal();
    ASSERT_TRUE(test::eventually([&] { return !platform.fullScreen().isFullScreen(); }));
    // The refusal lasts only as long as the full screen: the same call now hangs a strip on each
    // display.
    desktop.decorate(true, std::nullopt, Language::english);
    EXPECT_EQ(desktop.decorations().size(), displays().size());
}

// Resident memory of this process in KiB, from the kernel's own count.
long residentKiB()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // From a line such as "VmRSS:   12345 kB" mid(6) drops the label, trimming drops the
        // padding, and the first word left is 12345.
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLong();
    }
    return -1;
}

// A program that runs for weeks: a hundred rounds with catches (bursts,
// coins and blessing cards drawn from sprites) in season leave no more
// behind than the first few.
TEST(Desktop, AHundredRoundsLeaveNoSpritesBehind)
{
    LUMORA_REQUIRE_DESKTOP();
    Desktop desktop(Session::platform());
    desktop.decorate(true, Couplet::make("春满人间", "福到万家"), Language::simplified);
    const DisplayInfo left = displays().front();
    ASSERT_TRUE(test::movePointer(left.frame.center()));
    // Plays one round with one press on a packet. A failed ASSERT in here leaves only this lambda,
    // not the test around it.
    auto round = [&](int i) {
        desktop.play(left, Language::english, {}, {});
        QPointer<RainView> rain = desktop.rain();
        ASSERT_TRUE(rain);
        const Size size = fromQt(QSizeF(rain->size()));
        // Packets take a while to come into view, and front() below needs at least one.
        ASSERT_TRUE(test::eventually([&] { return !rain->round().visible(rain->elapsed(), size, false).empty(); }));
        const auto shown = rain->round().visible(rain->elapsed(), size, false);
        const QPointF at = toQt(shown.front().second.center);
        // Sent straight to the view, without the X server or the real pointer, at the centre the
        // packet has at the view's current time.
        QMouseEvent press(QEvent::MouseButtonPress, at, rain->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(rain, &press);
        const int frames = rain->framesPainted();
        // Lets more than five further frames be painted, so that what the press set off is drawn
        // before the round ends.
        ASSERT_TRUE(test::eventually([&] { return rain->framesPainted() > frames + 5; }));
        // Odd rounds finish and even ones are stopped, so both ways out are part of the
        // measurement.
        if (i % 2) {
            desktop.finishRain();
        } else {
            desktop.stopRain();
        }
        // The loop does not return to the event loop between rounds, so deletions that are still
        // queued are carried out here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    for (int i = 0; i < 5; ++i) round(i);
    // Taken after five rounds, so that what is loaded or cached once at the start does not count
    // as growth.
    const long early = residentKiB();
    for (int i = 5; i < 100; ++i) round(i);
    test::settle(200);
    const long late = residentKiB();
    std::cout << "resident memory after 5 rounds: " << early / 1024 << " MiB, after 100: " << late / 1024
              << " MiB\n";
    // 16 * 1024 KiB is 16 MiB over 95 rounds, or about 172 KiB for each.
    EXPECT_LT(late - early, 16 * 1024) << "KiB";
}

// A screen locker is an X11 window like any other: nothing of ours may hang
// over it, and on unlock the owner hangs everything again.
TEST(Desktop, NothingShowsWhileTheSessionIsLocked)
{
    LUMORA_REQUIRE_DESKTOP();
    LUMORA_REQUIRE_TEST_HOOKS();
    // A bus of the test's own, so the lock signals below never touch the machine's real login
    // service.
    test::PrivateBus system;
    ASSERT_FALSE(system.address().isEmpty());
    QDBusConnection login = system.connect("logind");
    test::TestLogind logind;
    ASSERT_TRUE(logind.serve(login));
    // The address has to be in the environment while the platform is created. It is removed right
    // after, so that platforms created later do not pick it up.
    qputenv("LUMORA_SYSTEM_BUS_ADDRESS", system.address().toUtf8());
    auto platform = Platform::create();
    qunsetenv("LUMORA_SYSTEM_BUS_ADDRESS");
    test::Compositor compositor;  // so that fireworks could play
    ASSERT_TRUE(compositor.started());
    // Sends a signal without arguments from the connection that serves the test logind, on the
    // path of its session.
    auto sessionSignal = [&](const char* name) {
        login.send(QDBusMessage::createSignal(test::TestLogind::kSessionPath, "org.freedesktop.login1.Session", name));
    };

    Desktop desktop(*platform);
    int interrupted = 0, finished = 0;
    QObject::connect(&desktop, &Desktop::roundInterrupted, [&] { ++interrupted; });
    const auto couplet = Couplet::make("Spring fills the world", "Luck comes home");
    const DisplayInfo left = platform->displays().list().front();
    ASSERT_TRUE(test::movePointer(left.frame.center()));
    // The watch finds the session before it can follow its signals.
    test::settle(500);
    desktop.decorate(true, couplet, Language::english);
    ASSERT_FALSE(desktop.decorations().isEmpty());
    desktop.play(left, Language::english, {}, [&](Round) { ++finished; });
    ASSERT_TRUE(desktop.running());

    sessionSignal("Lock");
    ASSERT_TRUE(test::eventually([&] { return platform->lock().isLocked(); }));
    // Not polled: once the platform reports the lock, the desktop must already have taken
    // everything down.
    EXPECT_TRUE(desktop.decorations().isEmpty());
    EXPECT_FALSE(desktop.running());
    EXPECT_EQ(interrupted, 1);
    // While the lock lasts, decorations, rounds and fireworks are all refused, not just taken down
    // once.
    desktop.decorate(true, couplet, Language::english);
    EXPECT_TRUE(desktop.decorations().isEmpty());
    desktop.play(left, Language::english, {}, [&](Round) { ++finished; });
    EXPECT_FALSE(desktop.running());
    EXPECT_FALSE(desktop.fireworkPlayer().play(false));

    sessionSignal("Unlock");
    ASSERT_TRUE(test::eventually([&] { return !platform->lock().isLocked(); }));
    desktop.decorate(true, couplet, Language::english);
    // Two scrolls and a strip for each display, so 6 panels on two displays.
    EXPECT_EQ(desktop.decorations().size(), 3 * platform->displays().list().size());
    EXPECT_TRUE(desktop.fireworkPlayer().play(false));
    desktop.close();
    test::settle();
    // The round cut short by the lock counts as interrupted and not as finished, and the refused
    // one never began.
    EXPECT_EQ(finished, 0);
}

}  // namespace
}  // namespace lumora
