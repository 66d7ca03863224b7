// What the user sees does not depend on how little is repainted: the round,
// the fireworks and the lanterns on the composited screen, driven through
// the same instants once on the optimised path (damage only, frames kept in
// the X server, or shown by the compositor's sprites) and once on the
// full-repaint reference, are one picture.

#include "overlays/firework_view.h"
#include "overlays/lantern_strip.h"
#include "platform/overlay_surface.h"
#include "platform/picture_stage.h"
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
    // Steps of the swing as the strip's timer takes them.
    const int instants[] = {10, 28, 50};
    std::vector<QImage> optimised;
    {
        Path path(false);
        auto* strip = new LanternStrip(frame.size(), false, scale, &test::Session::platform().pictures());
        const auto overlay = present(frame, strip);
        for (int k = 0; k <= 50; ++k) {
            strip->showAt(k * LanternStrip::kStepMs / 1000.0);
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
        const double t = instants[i] * LanternStrip::kStepMs / 1000.0;
        strip->showAt(t);
        expectSamePicture(optimised[i], shot(frame, [] { return true; }), "lanterns", t);
    }
    EXPECT_FALSE(strip->showsInServer());
}


// A compositor's sprites in miniature: keeps what the strip hands it and
// composites it as a compositor does, each sprite over the panel in the
// order made. Like the compositor it shows a sprite's next frame only after
// the last one was shown (frameShown()).
class RecordingStage final : public PictureStage {
public:
    int keep(const QString&, const std::vector<QImage>& frames) override
    {
        sets_.push_back(frames);
        return int(sets_.size()) - 1;
    }
    int sprite(int set, int frame, QPoint at) override
    {
        if (at.x() % grid_ || at.y() % grid_) return -1;
        sprites_.push_back({set, frame, at, false});
        return int(sprites_.size()) - 1;
    }
    bool show(int sprite, int frame) override
    {
        Sprite& s = sprites_.at(size_t(sprite));
        if (s.waiting) return false;
        s.frame = frame;
        s.waiting = true;
        return true;
    }
    void flush() override {}
    bool live() const override { return true; }

    // The compositor showed every sprite's frame.
    void frameShown()
    {
        for (Sprite& s : sprites_) s.waiting = false;
        emit ready();
    }
    void setGrid(int grid) { grid_ = grid; }
    bool anyWaiting() const
    {
        return std::any_of(sprites_.begin(), sprites_.end(), [](const Sprite& s) { return s.waiting; });
    }
    // Sprites go on device pixels.
    QImage composite(QImage panel) const
    {
        panel.setDevicePixelRatio(1);
        QPainter p(&panel);
        for (const Sprite& s : sprites_) {
            QImage frame = sets_[size_t(s.set)][size_t(s.frame)];
            frame.setDevicePixelRatio(1);
            p.drawImage(s.at, frame);
        }
        return panel;
    }

private:
    struct Sprite {
        int set;
        int frame;
        QPoint at;
        bool waiting;
    };
    std::vector<std::vector<QImage>> sets_;
    std::vector<Sprite> sprites_;
    int grid_ = 1;
};

// A panel never shown, whose stage is the recording one.
class StagePanel final : public OverlaySurface {
public:
    StagePanel(QSize size, qreal scale)
        : OverlaySurface({QRect(QPoint(), size), Kind::decoration}, Qt::Window), scale_(scale)
    {
    }
    void present() override {}
    void stackBelow(OverlaySurface*) override {}
    bool isOnScreen() const override { return true; }
    qreal scale() const override { return scale_; }
    std::unique_ptr<PictureStage> pictureStage(qreal scale) override
    {
        if (scale != scale_ || stage) return nullptr;
        auto made = std::make_unique<RecordingStage>();
        made->setGrid(PictureStage::grid(scale));
        stage = made.get();
        return made;
    }
    // What the panel itself holds: the content painted whole.
    QImage picture()
    {
        QImage image((QSizeF(size()) * scale_).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale_);
        image.fill(Qt::transparent);
        content()->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    RecordingStage* stage = nullptr;

private:
    qreal scale_;
};

// The strip's side of the sub-surface path, at whole and fractional scales:
// the panel's cord with the sprites over it, after 50 steps of which the
// compositor took only some at once, is the full repaint's picture.
TEST(RepaintOnStage, LanternsLookTheSameAsSpritesOverTheCord)
{
    LUMORA_REQUIRE_DESKTOP();
    for (const qreal scale : {1.0, 1.5, 2.0}) {
        const QSize size(1280, 124);
        Path optimisedPath(false);
        StagePanel staged(size, scale);
        auto* strip = new LanternStrip(size, false, scale);
        staged.setContent(strip);
        Path fullPath(true);
        StagePanel full(size, scale);
        auto* reference = new LanternStrip(size, false, scale);
        full.setContent(reference);
        for (int k = 0; k <= 50; ++k) {
            strip->showAt(k * LanternStrip::kStepMs / 1000.0);
            reference->showAt(k * LanternStrip::kStepMs / 1000.0);
            // The compositor is slower than the steps now and then.
            if (k % 3 != 1 && staged.stage) staged.stage->frameShown();
            if (k % 10 != 0 && k != 50) continue;
            ASSERT_TRUE(staged.stage) << scale;
            ASSERT_TRUE(strip->showsOnStage());
            while (!strip->caughtUp()) {
                ASSERT_TRUE(staged.stage->anyWaiting()) << "a frame asked for and never sent, at " << scale;
                staged.stage->frameShown();
            }
            const QImage shown = staged.stage->composite(staged.picture());
            const QImage expected = full.picture();
            ASSERT_EQ(shown.size(), expected.size());
            EXPECT_EQ(test::difference(shown, expected).largest(), 0) << "at " << scale << ", step " << k;
        }
        EXPECT_FALSE(reference->showsOnStage());
    }
}

// A compositor that takes no frames (its display is off): the strip stops
// stepping and leaves the swing clock, so a hidden display costs no
// wake-ups, and swings on once the compositor takes frames again.
TEST(RepaintOnStage, LanternsSleepWhileTheCompositorTakesNoFrames)
{
    LUMORA_REQUIRE_DESKTOP();
    Path path(false);
    StagePanel panel(QSize(1280, 124), 2);
    auto* strip = new LanternStrip(panel.size(), false, 2);
    panel.setContent(strip);
    ASSERT_TRUE(test::eventually([&] { return panel.stage && strip->showsOnStage(); }));
    // Each sprite took one frame and waits for the compositor.
    ASSERT_TRUE(test::eventually([&] { return strip->asleep(); }));
    EXPECT_TRUE(panel.stage->anyWaiting());
    const long long steps = strip->lanternRepaints();
    panel.stage->frameShown();
    EXPECT_TRUE(test::eventually([&] { return strip->lanternRepaints() > steps + 4; }));
    // And asleep again when it stops taking them.
    EXPECT_TRUE(test::eventually([&] { return strip->asleep(); }));
}

}  // namespace
}  // namespace lumora
