// Decorations and fireworks let every click through to the window below,
// with a real window manager running; and what the user sees, composited
// or not.

#include "overlays/desktop.h"
#include "overlays/firework_view.h"
#include "platform/overlay_surface.h"
#include "overlays/rain_view.h"
#include "art/ink.h"
#include "art/lanterns.h"
#include "tests/support/session.h"
#include "tests/platform/x_client.h"

#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <functional>

#include <cmath>

namespace lumora {
namespace {

using test::Session;

// Lays overlays over plain grey windows, then counts the clicks that reach those windows or
// samples screenshots to see what is really on screen. The fixture puts one grey window on each
// display and owns the Desktop under test; its helpers sort pixels into red, desk and black. Some
// tests start a test::Compositor that lives as long as its object, others require that none is
// present, so a compositor must not outlast its test. A screenshot is only worth taking once the
// panels are exposed and painted, hence the waits before each one.
const QColor kDesk(128, 128, 128);

// A grey window over every display: the user's desktop under the overlays.
class OverlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LUMORA_REQUIRE_DESKTOP();
        displays_ = Session::platform().displays().list();
        for (const DisplayInfo& display : displays_) {
            // Kept in the order of displays_, so desks_.front() is the window on the first
            // display.
            desks_.push_back(std::make_unique<test::Target>(display.visibleFrame, kDesk));
            ASSERT_TRUE(desks_.back()->appear());
        }
        // The tests play their rounds on the first display, so the pointer starts there.
        ASSERT_TRUE(test::movePointer(displays_.front().frame.center()));
    }

    void TearDown() override
    {
        // The overlays go before the grey windows under them, and the pause gives both time to
        // leave the screen before the next test.
        desktop_.close();
        desks_.clear();
        test::settle(100);
    }

    // A red spot on the first lantern's body, left of the ribs and below the
    // plaque, where it hangs on the first display.
    QPoint firstLantern() const
    {
        const QRect vf = displays_.front().visibleFrame;
        const LanternAnchor anchor = Ink::anchors(vf.width()).front();
        // The anchor counts from the strip's corner, which is the visible frame's. The offset
        // grows with the lantern: at scale 0.5 it is 12 to the left and 33 down.
        return vf.topLeft() + (anchor.point + QPointF(-24, 66) * anchor.scale).toPoint();
    }

    // The screenshot's pixel at a point of Qt's global coordinates.
    static QRgb at(const QImage& shot, QPointF global) { return shot.pixel(test::nativePoint(global)); }

    // The grey desk can never pass for red, as its 128 is below the 150 asked for.
    static bool isRed(QRgb c) { return qRed(c) > 150 && qGreen(c) < 120 && qBlue(c) < 120; }
    static bool isDesk(QRgb c)
    {
        // Accepts 117 to 139 in each channel, so the desk seen through a nearly clear veil, at
        // about 125, still counts. The 128 is that of kDesk and has to change with it.
        return std::abs(qRed(c) - 128) < 12 && std::abs(qGreen(c) - 128) < 12 && std::abs(qBlue(c) - 128) < 12;
    }
    static bool isBlack(QRgb c) { return qRed(c) < 20 && qGreen(c) < 20 && qBlue(c) < 20; }

    // The share of black pixels inside the displays' visible frames.
    double blackShare(const QImage& shot) const
    {
        long long black = 0, all = 0;
        for (const DisplayInfo& display : displays_) {
            // Cut to the screenshot so that no pixel outside the picture is asked for.
            const QRect r = test::nativeRect(display.visibleFrame).intersected(shot.rect());
            // Looks at every second pixel in both directions, a quarter of them. QRect's bottom()
            // and right() are the last row and column inside, hence the <=.
            for (int y = r.top(); y <= r.bottom(); y += 2) {
                for (int x = r.left(); x <= r.right(); x += 2) {
                    ++all;
                    black += isBlack(shot.pixel(x, y));
                }
            }
        }
        // With nothing sampled the share is 1, so an empty screenshot fails the limits below
        // instead of passing them.
        return all ? double(black) / double(all) : 1;
    }

    bool shownOnScreen(OverlaySurface* overlay)
    {
        // Exposed means that the window is up, not that its content has been painted, which is why
        // tests wait further before a screenshot.
        return test::eventually([&] { return overlay->windowHandle() && overlay->windowHandle()->isExposed(); });
    }

    QList<DisplayInfo> displays_;
    std::vector<std::unique_ptr<test::Target>> desks_;
    // Declared last and so destroyed first, while the other members still exist.
    Desktop desktop_{Session::platform()};
};

TEST_F(OverlayTest, AClickOnALanternReachesTheWindowBelow)
{
    desktop_.decorate(true, std::nullopt, Language::english);
    ASSERT_FALSE(desktop_.decorations().isEmpty());
    // Has to come before the click, which would otherwise reach the desk simply because nothing
    // lay over it yet.
    ASSERT_TRUE(shownOnScreen(desktop_.decorations().front()));
    test::Target& desk = *desks_.front();
    ASSERT_TRUE(test::click(firstLantern()));
    EXPECT_TRUE(test::eventually([&] { return desk.clicks == 1; }, 5));
    // Letting the click through is not enough: the strip must not take the focus either.
    EXPECT_FALSE(desktop_.decorations().front()->isActiveWindow());
}

TEST_F(OverlayTest, AClickOnFireworksReachesTheWindowBelow)
{
    test::Compositor compositor;
    ASSERT_TRUE(compositor.started());
    desktop_.fireworkPlayer().play(false);
    ASSERT_EQ(desktop_.fireworkPlayer().overlays().size(), displays_.size());
    // As with the lanterns, the click proves something only when the show's panel is already up.
    ASSERT_TRUE(shownOnScreen(desktop_.fireworkPlayer().overlays().front()));
    test::Target& desk = *desks_.front();
    ASSERT_TRUE(test::click(displays_.front().visibleFrame.center()));
    EXPECT_TRUE(test::eventually([&] { return desk.clicks == 1; }, 5));
    desktop_.fireworkPlayer().stop();
}

TEST_F(OverlayTest, FireworksEndByThemselvesAndMatchOnEveryDisplay)
{
    test::Compositor compositor;
    ASSERT_TRUE(compositor.started());
    FireworkPlayer& player = desktop_.fireworkPlayer();
    player.play(true);
    // The reduced show runs at about half the pace: an interval of 67 against 33 for the full one
    // below.
    EXPECT_EQ(player.interval(), 67);
    const QList<FireworkView*> views = player.views();
    ASSERT_EQ(views.size(), displays_.size());
    for (FireworkView* view : views) {
        EXPECT_TRUE(view->reduced());
        // Each display plays the same show, so all views are compared with the first.
        EXPECT_EQ(view->show(), views.front()->show());
    }
    // A new show replaces the old one; never more panels than displays.
    player.play(false);
    EXPECT_EQ(player.overlays().size(), displays_.size());
    EXPECT_EQ(player.interval(), 33);
    // Given a longer limit than the default, because the show has to run to its end without being
    // stopped.
    EXPECT_TRUE(test::eventually([&] { return !player.isPlaying(); }, 30));
    EXPECT_TRUE(player.overlays().isEmpty());
    // The show is already over, so this stop finds nothing to do.
    player.stop();
}

TEST_F(OverlayTest, CompositedScreensShowLanternsFireworksAndTheRound)
{
    test::Compositor compositor;
    ASSERT_TRUE(compositor.started());
    const QRect vf = displays_.front().visibleFrame;

    desktop_.decorate(true, std::nullopt, Language::english);
    ASSERT_TRUE(shownOnScreen(desktop_.decorations().front()));
    test::settle(800);
    QImage shot = test::screenshot();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(isRed(at(shot, firstLantern()))) << std::hex << at(shot, firstLantern());
    // Between the lanterns, below the cord, the desk shows through.
    const QPoint between = vf.topLeft() + QPoint(int(Ink::anchors(vf.width())[1].point.x() / 2 + 45), 110);
    // The point is half way to the second anchor and 45 further right: with that anchor at 300 it
    // is 195. At 110 down it is still inside a strip 124 high, so the desk is seen through the
    // strip and not beside it.
    EXPECT_TRUE(isDesk(at(shot, between))) << std::hex << at(shot, between);

    FireworkPlayer& player = desktop_.fireworkPlayer();
    EXPECT_TRUE(player.play(false));
    // Waits on the show's own clock instead of a fixed time, so a slow machine still takes the
    // picture at the same stage.
    ASSERT_TRUE(test::eventually([&] { return !player.views().isEmpty() && player.views().front()->elapsed() > 1.7; }));
    shot = test::screenshot();
    long long lit = 0;
    // The strips reach at most 124 down, so starting at 130 keeps the lanterns out of the count.
    const QRect below = test::nativeRect(vf.adjusted(0, 130, 0, 0));
    for (int y = below.top(); y < below.bottom(); y += 2) {
        // Whatever is not desk counts as lit. With one pixel in four sampled, the limit of 200
        // stands for about 800 pixels on screen.
        for (int x = below.left(); x < below.right(); x += 2) lit += !isDesk(shot.pixel(x, y));
    }
    EXPECT_GT(lit, 200) << "no burst on screen";
    // A panel whose transparency fails shows up as black, over the whole display for a show or a
    // round.
    EXPECT_LT(blackShare(shot), 0.01);
    EXPECT_TRUE(isRed(at(shot, firstLantern()))) << "the lanterns stay over the fireworks";
    player.stop();

    desktop_.play(displays_.front(), Language::english, {}, {});
    ASSERT_TRUE(test::eventually([&] { return desktop_.rain() && desktop_.rain()->elapsed() > 3; }));
    shot = test::screenshot();
    // The counter's dark pill, centred 33 points above the bottom.
    const QPoint pill(vf.center().x() - 85, vf.bottom() - 33);
    const QRgb counter = at(shot, pill);
    // The bare desk fails the limit of 70, and a neutral black fails for want of more blue than
    // red.
    EXPECT_TRUE(qRed(counter) < 70 && qBlue(counter) > qRed(counter)) << std::hex << counter;
    long long red = 0;
    const QRect round = test::nativeRect(vf);
    for (int y = round.top(); y < round.bottom(); y += 2) {
        for (int x = round.left(); x < round.right(); x += 2) red += isRed(shot.pixel(x, y));
    }
    EXPECT_GT(red, 200) << "no envelope on screen";
    // The veil is nearly clear: the desk shows through at 97.5 %.
    const QRgb veil = at(shot, QPoint(vf.left() + 3, vf.top() + 200));
    // 97.5 % of the desk's 128 is 124.8, hence 125. The point lies at the left edge, 200 down,
    // clear of the strip above.
    EXPECT_NEAR(qRed(veil), 125, 8) << std::hex << veil;
    EXPECT_LT(blackShare(shot), 0.01);
}

TEST_F(OverlayTest, WithoutACompositorNothingTurnsBlack)
{
    // Checked first, because with a compositor running the black this test looks for could not
    // arise.
    ASSERT_FALSE(Session::platform().compositor().isPresent());
    const QRect vf = displays_.front().visibleFrame;
    desktop_.decorate(true, Couplet::make("Spring fills the world", "Luck comes home"), Language::english);
    ASSERT_FALSE(desktop_.decorations().isEmpty());
    // The lantern strips end the list, so this waits for the last of them.
    ASSERT_TRUE(shownOnScreen(desktop_.decorations().back()));
    test::settle(800);
    QImage shot = test::screenshot();
    ASSERT_FALSE(shot.isNull());
    EXPECT_LT(blackShare(shot), 0.01);
    EXPECT_TRUE(isRed(at(shot, firstLantern()))) << std::hex << at(shot, firstLantern());

    desktop_.play(displays_.front(), Language::english, {}, {});
    ASSERT_TRUE(test::eventually([&] { return desktop_.rain() && desktop_.rain()->elapsed() > 2; }));
    ASSERT_TRUE(shownOnScreen(desktop_.interactive()));
    test::settle(300);
    shot = test::screenshot();
    EXPECT_LT(blackShare(shot), 0.01);
    // The same spot near the left edge, below the strip. Without a compositor nothing shines
    // through, so the grey here has to be painted by the round itself.
    const QRgb desk = at(shot, QPoint(vf.left() + 3, vf.top() + 200));
    EXPECT_TRUE(isDesk(desk)) << "the round shows the desktop's own picture" << std::hex << desk;
}

// Without a compositor the show plays over a still of each display taken as
// it starts, and any click or key ends it early.
TEST_F(OverlayTest, WithoutACompositorFireworksPlayOverAStillUntilAClickOrAKey)
{
    ASSERT_FALSE(Session::platform().compositor().isPresent());
    // One way to end the show early. The name marks failures of that turn, and act sends the input
    // and tells whether that worked.
    struct Ending {
        const char* name;
        std::function<bool()> act;
    };
    const QPoint onFirst = displays_.front().visibleFrame.center();
    const Ending endings[] = {
        {"a click", [&] { return test::click(onFirst); }},
        {"a key", [] { return test::key("a"); }},
    };
    FireworkPlayer& player = desktop_.fireworkPlayer();
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        // Green cards on every display, taken away once the show is up: the
        // show must go on over the picture from before.
        std::vector<std::unique_ptr<test::Target>> cards;
        // Kept apart from the cards, whose places are still needed after the windows are gone.
        std::vector<QRect> marks;
        for (const DisplayInfo& display : displays_) {
            marks.push_back(QRect(display.visibleFrame.topLeft() + QPoint(200, 300), QSize(200, 150)));
            cards.push_back(std::make_unique<test::Target>(marks.back(), Qt::green));
            ASSERT_TRUE(cards.back()->appear());
        }
        // The still is taken as the show starts, so the cards have to be on screen before play().
        test::settle(300);
        ASSERT_TRUE(player.play(false)) << "refused: " << int(player.refusal());
        ASSERT_TRUE(test::eventually([&] { return player.overlays().size() == displays_.size(); }));
        for (OverlaySurface* panel : player.overlays()) ASSERT_TRUE(shownOnScreen(panel));
        ASSERT_TRUE(test::eventually([&] {
            const auto views = player.views();
            return std::all_of(views.begin(), views.end(), [](FireworkView* v) { return v->elapsed() > 1; });
        })) << "the show does not run on every display";
        for (FireworkView* view : player.views()) EXPECT_FALSE(view->still().isNull());

        // With the real cards gone, green at their places can come only from the still.
        cards.clear();
        test::settle(300);
        const QImage shot = test::screenshot();
        ASSERT_FALSE(shot.isNull());
        EXPECT_LT(blackShare(shot), 0.01);
        for (const QRect& mark : marks) {
            int green = 0, all = 0;
            // A card of 200 by 150 gives 33 columns and 25 rows, 825 samples, of which more than
            // 412 must be green. The other half leaves room for bursts drawn over the card.
            for (int y = mark.top() + 2; y < mark.bottom(); y += 6) {
                for (int x = mark.left() + 2; x < mark.right(); x += 6) {
                    const QRgb c = at(shot, QPoint(x, y));
                    green += qGreen(c) > 200 && qRed(c) < 80 && qBlue(c) < 80;
                    ++all;
                }
            }
            EXPECT_GT(green, all / 2) << "the still under the show at " << mark.x() << "," << mark.y();
        }

        // The views go away with the show, so the pointer has to notice when this one is deleted
        // before the handler reads it.
        QPointer<FireworkView> view = player.views().front();
        // Stays at -1 if the signal never comes or the view is already gone, and the check for at
        // least 0 then fails.
        double endedAt = -1;
        const auto connection = QObject::connect(&player, &FireworkPlayer::finished, [&] {
            if (view) endedAt = view->elapsed();
        });
        ASSERT_TRUE(ending.act());
        EXPECT_TRUE(test::eventually([&] { return !player.isPlaying() && player.overlays().isEmpty(); }));
        // The handler refers to variables of this turn of the loop while the player lives on, so
        // the connection must end before they do.
        QObject::disconnect(connection);
        EXPECT_GE(endedAt, 0);
        // Ending at least 1 before the full duration shows that the input ended the show and not
        // its clock.
        EXPECT_LT(endedAt, Fireworks::duration - 1) << "the show ran to its end";
    }
    EXPECT_EQ(desks_.front()->clicks, 0) << "the click that ended the show reached the window below";
}

TEST_F(OverlayTest, ARoundEndsWithoutACardWhenTheCompositorGoes)
{
    // Held by pointer so that the compositor can be ended in the middle of the round.
    auto compositor = std::make_unique<test::Compositor>();
    ASSERT_TRUE(compositor->started());
    int interrupted = 0, finished = 0;
    QObject::connect(&desktop_, &Desktop::roundInterrupted, [&] { ++interrupted; });
    desktop_.play(displays_.front(), Language::english, {}, [&](Round) { ++finished; });
    ASSERT_TRUE(desktop_.running());
    compositor.reset();
    // The loss is noticed through the event loop, so it is polled, and it must be reported exactly
    // once.
    EXPECT_TRUE(test::eventually([&] { return interrupted == 1; }));
    EXPECT_FALSE(desktop_.running());
    test::settle();
    // The finish callback must stay silent: a round cut off like this is interrupted, not
    // finished.
    EXPECT_EQ(finished, 0);
}

// The owner re-hangs the decorations on a compositor change (as on every
// other change); the desktop only drops what would turn black.
TEST_F(OverlayTest, DecorationsFollowACompositorThroughTheirOwner)
{
    // The watch belongs to the session and outlives this test. Naming desktop_ as the context ends
    // the connection with it, so the handler never runs on a fixture that is gone.
    QObject::connect(&Session::platform().compositor(), &CompositorWatch::changed, &desktop_,
                     [this] { desktop_.decorate(true, std::nullopt, Language::english); });
    desktop_.decorate(true, std::nullopt, Language::english);
    // Without a compositor a strip is cut to its shape by a window mask, and with one it needs
    // none. An empty list counts as not masked.
    auto stripMasked = [&] { return !desktop_.decorations().isEmpty() && !desktop_.decorations().front()->mask().isEmpty(); };
    EXPECT_TRUE(stripMasked());
    {
        test::Compositor compositor;
        ASSERT_TRUE(compositor.started());
        // The check for an empty list is repeated because !stripMasked() alone would also hold
        // while nothing hangs.
        ASSERT_TRUE(test::eventually([&] { return !desktop_.decorations().isEmpty() && !stripMasked(); }));
        EXPECT_EQ(desktop_.decorations().size(), displays_.size());
    }
    // The compositor ended with the scope above, so the mask has to come back through the
    // connected handler.
    EXPECT_TRUE(test::eventually(stripMasked));
    EXPECT_EQ(desktop_.decorations().size(), displays_.size());
}

// A show that starts while a round runs (midnight) stays below the round.
TEST_F(OverlayTest, FireworksStackBelowTheRoundAndTheDecorations)
{
    test::Compositor compositor;
    ASSERT_TRUE(compositor.started());
    desktop_.decorate(true, std::nullopt, Language::english);
    desktop_.play(displays_.front(), Language::english, {}, {});
    // The round must be up and active first, since the case in question is a show that starts
    // after it.
    ASSERT_TRUE(test::eventually([&] { return desktop_.interactive() && desktop_.interactive()->isActiveWindow(); }));
    ASSERT_TRUE(desktop_.fireworkPlayer().play(false));
    ASSERT_TRUE(shownOnScreen(desktop_.fireworkPlayer().overlays().front()));

    test::XClient x;
    // A window manager may put a window inside a frame of its own, so the round is compared by its
    // top-level window.
    const xcb_window_t round = test::topLevel(x, xcb_window_t(desktop_.interactive()->winId()));
    EXPECT_TRUE(test::eventually([&] {
        const auto order = test::stacking(x);
        // A lower index means lower in the stack. A window missing from the list gets the list's
        // length and so counts as above the rest.
        auto index = [&](xcb_window_t w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
        // Without this the loops would have nothing to compare and the check would pass on an
        // empty show.
        if (desktop_.fireworkPlayer().overlays().isEmpty()) return false;
        for (OverlaySurface* show : desktop_.fireworkPlayer().overlays()) {
            if (index(xcb_window_t(show->winId())) >= index(round)) return false;
            for (OverlaySurface* strip : desktop_.decorations()) {
                if (index(xcb_window_t(show->winId())) >= index(xcb_window_t(strip->winId()))) return false;
            }
        }
        return true;
    })) << "a fireworks panel is above the round or a lantern strip";
}

// Without a compositor the round shows the desktop's picture: the one after
// a menu has closed, not the menu.
TEST_F(OverlayTest, WithoutACompositorTheRoundWaitsForAClosedMenuToLeave)
{
    ASSERT_FALSE(Session::platform().compositor().isPresent());
    const QRect vf = displays_.front().visibleFrame;
    test::Target menu(QRect(vf.topLeft() + QPoint(300, 300), QSize(240, 320)), Qt::green);
    ASSERT_TRUE(menu.appear());
    test::settle(300);
    // Followed by play() at once, with no pause between: the menu may still be on the screen when
    // the round is asked for.
    menu.hide();
    desktop_.play(displays_.front(), Language::english, {}, {});
    ASSERT_TRUE(desktop_.running());
    // running() already holds after play(), while the rain itself may still be waiting for its
    // picture, so the view is asked separately.
    ASSERT_TRUE(test::eventually([&] { return desktop_.rain()->isRunning(); }));
    ASSERT_TRUE(shownOnScreen(desktop_.interactive()));
    test::settle(300);
    const QImage shot = test::screenshot();
    // A corner of the menu, where no envelope falls this early.
    const QRgb where = at(shot, vf.topLeft() + QPoint(305, 305));
    EXPECT_FALSE(qGreen(where) > 200 && qRed(where) < 60) << "the closed menu stays under the rain " << std::hex
                                                          << where;
}

// When the desktop's picture cannot be had, the round is cut to its
// envelopes instead of painting the display dark.
TEST_F(OverlayTest, AShapedRoundWithoutACompositorIsNeverDark)
{
    ASSERT_FALSE(Session::platform().compositor().isPresent());
    const DisplayInfo display = displays_.front();
    // Made straight from the platform and not through a Desktop, so that the shaped view can be
    // chosen here.
    std::unique_ptr<OverlaySurface> panel(
        Session::platform().makeOverlay({display.visibleFrame, OverlaySurface::Kind::interactive, &display, true}));
    auto* view = new RainView(display.visibleFrame.size(), Language::english, false, Round(7));
    panel->setContent(view);
    // Set before the panel is presented, so it is never shown uncut.
    view->setShaped(true);
    panel->present();
    view->start();
    ASSERT_TRUE(shownOnScreen(panel.get()));
    ASSERT_TRUE(test::eventually([&] { return view->elapsed() > 3; }));
    // The mask is what cuts the window: outside it there is no panel that could turn black.
    EXPECT_FALSE(panel->mask().isEmpty());
    const QImage shot = test::screenshot();
    EXPECT_LT(blackShare(shot), 0.01);
    // A window cut down to nothing would also pass the test for black, so the envelopes are
    // counted too. No lanterns hang here, so they cannot add to the red.
    long long red = 0;
    const QRect round = test::nativeRect(display.visibleFrame);
    for (int y = round.top(); y < round.bottom(); y += 2) {
        for (int x = round.left(); x < round.right(); x += 2) red += isRed(shot.pixel(x, y));
    }
    EXPECT_GT(red, 200) << "no envelope on screen";
    view->stop();
}

}  // namespace
}  // namespace lumora
