// What the user sees does not depend on how little is repainted: the round,
// the fireworks and the lanterns on the composited screen, driven through
// the same instants once on the optimised path (damage only, frames kept in
// the X server) and once on the full-repaint reference, are one picture.

#include "overlays/firework_view.h"
#include "overlays/lantern_strip.h"
#include "platform/overlay_surface.h"
#include "overlays/rain_view.h"
#include "art/ink.h"
#include "tests/support/image_difference.h"
#include "tests/support/session.h"

#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <functional>

namespace lumora {
namespace {

void expectSamePicture(const QImage& optimised, const QImage& reference, const char* what, double at)
{
    EXPECT_TRUE(test::samePicture(optimised, reference)) << what << " at " << at;
}

// Sets the path for the views made while it lives.
class Path {
public:
    explicit Path(bool full) { qputenv("LUMORA_FULL_REPAINT", full ? "1" : "0"); }
    ~Path() { qunsetenv("LUMORA_FULL_REPAINT"); }
};

// A decoration panel over `frame` holding `content`, on screen.
std::unique_ptr<OverlaySurface> present(const QRect& frame, QWidget* content)
{
    const auto display = displayAt(test::Session::platform().displays().list(), frame.center());
    std::unique_ptr<OverlaySurface> overlay(
        test::Session::platform().makeOverlay({frame, OverlaySurface::Kind::decoration, display ? &*display : nullptr}));
    overlay->setContent(content);
    overlay->present();
    test::eventually([&] { return overlay->isOnScreen(); });
    return overlay;
}

// The screen under `frame` once the frame on which `painted` counts has been
// painted and composited.
QImage shot(const QRect& frame, const std::function<bool()>& painted)
{
    test::eventually(painted, 5);
    test::settle(300);  // the compositor's turn
    return test::screenshot().copy(test::nativeRect(frame));
}

class Repaint : public testing::Test {
protected:
    void SetUp() override
    {
        LUMORA_REQUIRE_DESKTOP();
        compositor_ = std::make_unique<test::Compositor>();
        ASSERT_TRUE(compositor_->started());
        screen_ = QGuiApplication::primaryScreen()->geometry();
        backdrop_ = std::make_unique<test::Target>(screen_, QColor(40, 90, 150));
        ASSERT_TRUE(backdrop_->appear());
    }

    std::unique_ptr<test::Compositor> compositor_;
    QRect screen_;
    std::unique_ptr<test::Target> backdrop_;
};

TEST_F(Repaint, TheRoundLooksTheSameRepaintedInParts)
{
    const QRect frame = screen_.adjusted(0, 40, 0, 0);
    const Size view = fromQt(QSizeF(frame.size()));
    // Catches made ahead, so that bursts, coins and cards come and go.
    Round round(20260217);
    for (double t : {0.9, 1.2, 2.0, 2.1}) {
        const auto visible = round.visible(t, view, false);
        if (!visible.empty()) round.tap(visible.front().second.center, t, view, false);
    }
    ASSERT_GE(round.catches().size(), 3u);
    const double instants[] = {1.0, 2.3, 3.1};

    std::vector<QImage> optimised;
    {
        Path path(false);
        auto* rain = new RainView(frame.size(), Language::english, false, round);
        const auto overlay = present(frame, rain);
        // Frame by frame, as the timer would, so the damage adds up.
        for (int k = 0; k <= 93; ++k) {
            const double t = k / 30.0;
            const int painted = rain->framesPainted();
            rain->setElapsed(t);
            const bool wanted = std::any_of(std::begin(instants), std::end(instants),
                                            [&](double at) { return std::abs(at - t) < 1e-9; });
            if (wanted) {
                optimised.push_back(shot(frame, [&] { return rain->framesPainted() > painted; }));
            } else {
                test::eventually([&] { return rain->framesPainted() > painted; }, 5);
            }
        }
    }
    ASSERT_EQ(optimised.size(), std::size(instants));
    Path path(true);
    auto* rain = new RainView(frame.size(), Language::english, false, round);
    const auto overlay = present(frame, rain);
    for (size_t i = 0; i < std::size(instants); ++i) {
        const int painted = rain->framesPainted();
        rain->setElapsed(instants[i]);
        expectSamePicture(optimised[i], shot(frame, [&] { return rain->framesPainted() > painted; }), "round",
                          instants[i]);
    }
}

// Clear around the bursts, and over a still of the desktop (the show
// without a compositor): a still misplaced in some tiles would show.
TEST_F(Repaint, FireworksLookTheSameRepaintedInTiles)
{
    const QRect frame = screen_;
    const Fireworks show(0x4C554D4F52410001ull);
    const double instants[] = {2.0, 4.4, 7.0};
    const qreal scale = QGuiApplication::screenAt(frame.center())->devicePixelRatio();
    QImage still(frame.size() * scale, QImage::Format_ARGB32_Premultiplied);
    still.setDevicePixelRatio(scale);
    {
        QPainter p(&still);
        QLinearGradient ramp(0, 0, frame.width(), frame.height());
        ramp.setColorAt(0, QColor(20, 120, 60));
        ramp.setColorAt(1, QColor(200, 180, 40));
        p.fillRect(QRect(QPoint(0, 0), frame.size()), ramp);
        for (int x = 0; x < frame.width(); x += 37) p.fillRect(x, 0, 3, frame.height(), QColor(230, 230, 230));
    }
    for (const QImage& under : {QImage(), still}) {
        const char* what = under.isNull() ? "fireworks" : "fireworks over a still";
        std::vector<QImage> optimised;
        {
            Path path(false);
            auto* view = new FireworkView(frame.size(), show, false, under);
            const auto overlay = present(frame, view);
            for (int k = 0; k <= 210; k += 2) {
                const double t = k / 30.0;
                const int painted = view->framesPainted();
                view->setElapsed(t);
                const bool wanted = std::any_of(std::begin(instants), std::end(instants),
                                                [&](double at) { return std::abs(at - t) < 1e-9; });
                // A frame with nothing to change paints nothing.
                if (wanted) optimised.push_back(shot(frame, [&] { return view->framesPainted() > painted; }));
                else test::settle(20);
            }
        }
        ASSERT_EQ(optimised.size(), std::size(instants));
        Path path(true);
        auto* view = new FireworkView(frame.size(), show, false, under);
        const auto overlay = present(frame, view);
        for (size_t i = 0; i < std::size(instants); ++i) {
            const int painted = view->framesPainted();
            view->setElapsed(instants[i]);
            expectSamePicture(optimised[i], shot(frame, [&] { return view->framesPainted() > painted; }), what,
                              instants[i]);
        }
    }
}

TEST_F(Repaint, LanternsLookTheSameSwungInTheServer)
{
    const QRect frame(screen_.x(), screen_.y(), screen_.width(), 124);
    const double scale = QGuiApplication::screenAt(frame.center())->devicePixelRatio();
    // Steps of the swing at 15 a second, as the strip's timer takes them.
    const int instants[] = {10, 28, 50};
    std::vector<QImage> optimised;
    {
        Path path(false);
        auto* strip = new LanternStrip(frame.size(), false, scale, &test::Session::platform().pictures());
        const auto overlay = present(frame, strip);
        for (int k = 0; k <= 50; ++k) {
            strip->showAt(k / 15.0);
            if (std::find(std::begin(instants), std::end(instants), k) != std::end(instants))
                optimised.push_back(shot(frame, [] { return true; }));
        }
        EXPECT_TRUE(strip->showsInServer());
    }
    ASSERT_EQ(optimised.size(), std::size(instants));
    Path path(true);
    auto* strip = new LanternStrip(frame.size(), false, scale, &test::Session::platform().pictures());
    const auto overlay = present(frame, strip);
    for (size_t i = 0; i < std::size(instants); ++i) {
        const double t = instants[i] / 15.0;
        strip->showAt(t);
        expectSamePicture(optimised[i], shot(frame, [] { return true; }), "lanterns", t);
    }
    EXPECT_FALSE(strip->showsInServer());
}

}  // namespace
}  // namespace lumora
