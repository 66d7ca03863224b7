#include "overlays/desktop.h"

#include "overlays/desktop_picture.h"
#include "overlays/lantern_strip.h"
#include "overlays/overlay.h"
#include "overlays/rain_view.h"
#include "art/ink.h"
#include "art/lanterns.h"
#include "art/rain.h"
#include "art/scroll.h"
#include "platform/platform.h"
#include "platform/seed.h"
#include "platform/window_helper.h"

#include <QGuiApplication>
#include <QPainter>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>

namespace lumora {

namespace {

// Shows one finished picture: a couplet scroll.
class PictureView : public QWidget {
public:
    explicit PictureView(QImage picture) : picture_(std::move(picture))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(rect(), picture_);
    }

private:
    QImage picture_;
};

// A couplet rectangle of the model as a window frame in whole points.
QRect frameOf(const QRect& visible, const Rect& r)
{
    return QRect(visible.x() + int(std::lround(r.x)), visible.y() + int(std::lround(r.y)),
                 int(std::lround(r.width)), int(std::lround(r.height)));
}

}  // namespace

Desktop::Desktop(Platform& platform, QObject* parent)
    : QObject(parent), platform_(platform), fireworkPlayer_(platform)
{
    connect(&platform_.compositor(), &CompositorWatch::changed, this, &Desktop::compositorChanged);
    connect(&platform_.lock(), &LockWatch::changed, this, &Desktop::lockChanged);
    connect(&fireworkPlayer_, &FireworkPlayer::shown, this, [this] {
        restack();
        // A show over a still ends on any key, unless a round has the keyboard.
        if (!running()) fireworkPlayer_.takeKeyboard();
    });
}

Desktop::~Desktop()
{
    // At once, not through close()'s deleteLater: the event loop may not run
    // again. What an earlier close() left pending goes now too.
    if (rain_) rain_->stop();
    delete interactive_.data();
    qDeleteAll(decorations_);
}

void Desktop::decorate(bool lanterns, std::optional<Couplet> couplet, Language language)
{
    takeDownDecorations();
    if (hidden()) {
        stopRain();
        fireworkPlayer_.stop();
        return;
    }
    const PresentationPolicy now = policy();
    if (couplet) hangCouplet(*couplet, language, now);
    if (lanterns) hangLanterns(now);
    restack();
}

void Desktop::hangScrolls(std::optional<Couplet> couplet, Language language)
{
    QList<Overlay*> old = decorations_.first(scrolls_);
    QList<Scroll> oldKeys = scrollKeys_;
    const QList<Overlay*> lanterns = decorations_.sliced(scrolls_);
    decorations_.clear();
    scrollKeys_.clear();
    scrolls_ = 0;
    if (couplet && !hidden()) hangCouplet(*couplet, language, policy(), &old, &oldKeys);
    for (Overlay* overlay : std::as_const(old)) {
        overlay->hide();
        overlay->deleteLater();
    }
    decorations_ += lanterns;
    restack();
}

PresentationPolicy Desktop::policy() const
{
    return PresentationPolicy::forDesktop(platform_.compositor().isPresent(), platform_.isXWayland());
}

bool Desktop::hidden() const
{
    return platform_.fullScreen().isFullScreen() || platform_.lock().isLocked();
}

void Desktop::hangCouplet(const Couplet& couplet, Language language, const PresentationPolicy& policy,
                          QList<Overlay*>* kept, QList<Scroll>* keys)
{
    for (const DisplayInfo& display : platform_.displays().list()) {
        const QRect visible = display.visibleFrame;
        const std::vector<Rect> frames = Couplet::frames(fromQt(QSizeF(visible.size())));
        const std::string* lines[] = {&couplet.left, &couplet.right};
        for (size_t i = 0; i < std::min<size_t>(2, frames.size()); ++i) {
            const QRect frame = frameOf(visible, frames[i]);
            const QString text = QString::fromStdString(*lines[i]);
            const Scroll key{frame, text, language};
            if (const qsizetype same = keys ? keys->indexOf(key) : -1; same >= 0) {
                decorations_.append(kept->takeAt(same));
                keys->removeAt(same);
                scrollKeys_.append(key);
                ++scrolls_;
                continue;
            }
            const QImage picture = Ink::bitmap(QSizeF(frame.size()), display.scale, [&](QPainter& p) {
                Ink::scroll(p, text, QRectF(QPointF(0, 0), QSizeF(frame.size())), language);
            });
            Overlay* overlay = Overlay::make(platform_, frame, Overlay::Kind::clickThrough, display, false);
            overlay->setContent(new PictureView(picture));
            if (policy.dodgePointer) dodge(*overlay);
            if (policy.shapeDecorations && !overlay->shapeTo(picture)) {
                delete overlay;
                continue;
            }
            overlay->present();
            decorations_.append(overlay);
            scrollKeys_.append(key);
            ++scrolls_;
        }
    }
}

void Desktop::hangLanterns(const PresentationPolicy& policy)
{
    const bool reduced = platform_.reduceMotion().isEnabled() || policy.lanternsStill;
    for (const DisplayInfo& display : platform_.displays().list()) {
        const QRect visible = display.visibleFrame;
        const int height = std::min(int(Ink::stringHeight), visible.height());
        const QRect frame(visible.x(), visible.y(), visible.width(), height);
        Overlay* overlay = Overlay::make(platform_, frame, Overlay::Kind::clickThrough, display, false);
        auto* strip = new LanternStrip(overlay->size(), reduced, display.scale, &platform_.pictures());
        overlay->setContent(strip);
        if (policy.dodgePointer) dodge(*overlay);
        if (policy.shapeDecorations && !overlay->shapeTo(strip->stillPicture())) {
            delete overlay;
            continue;
        }
        overlay->present();
        decorations_.append(overlay);
    }
}

void Desktop::dodge(Overlay& decoration)
{
    decoration.dodgePointer(Overlay::Dodge::whileNear);
    connect(&decoration, &Overlay::returned, this, &Desktop::restack);
}

void Desktop::takeDownDecorations()
{
    for (Overlay* overlay : std::as_const(decorations_)) {
        overlay->hide();
        overlay->deleteLater();
    }
    decorations_.clear();
    scrollKeys_.clear();
    scrolls_ = 0;
}

void Desktop::play(const DisplayInfo& display, Language language, std::function<void()> caught,
                   std::function<void(Round)> finish)
{
    if (running() || hidden()) return;
    fireworkPlayer_.stop();

    const QRect visible = display.visibleFrame;
    const bool reduced = platform_.reduceMotion().isEnabled();
    Overlay* overlay = Overlay::make(platform_, visible, Overlay::Kind::interactive, display, true);
    auto* view = new RainView(visible.size(), language, reduced, Round(secureSeed()));
    view->onCatch = std::move(caught);
    view->onFinish = [desktop = QPointer<Desktop>(this), finish = std::move(finish)](Round round) {
        if (desktop) desktop->stopRain();
        if (finish) finish(std::move(round));
    };
    overlay->setContent(view);
    connect(overlay, &Overlay::lostFocus, this, [this, overlay] {
        if (overlay == interactive_) emit roundLostFocus();
    });
    connect(overlay, &Overlay::dismissed, this, [this, overlay] {
        if (overlay == interactive_) interruptRound();
    });
    connect(overlay, &Overlay::placed, this, [this, overlay] {
        if (overlay == interactive_) restack();
    });
    interactive_ = overlay;
    rain_ = view;
    if (!policy().roundBackground) {
        showRound(display);
        return;
    }
    // The desktop's picture goes under the rain: taken once what was on top
    // a moment ago (a menu that just closed) has left the screen and the
    // windows below have repainted (ms).
    constexpr int kSettle = 200;
    // Tied to the desktop, which may go before the round's deferred deletion.
    QTimer::singleShot(kSettle, this, [this, view = QPointer<RainView>(view), display] {
        if (view && view == rain_) showRound(display);
    });
}

void Desktop::showRound(const DisplayInfo& display)
{
    if (policy().roundBackground) {
        QImage background = desktopPicture(display);
        // Without a picture, an opaque window would hide the whole display:
        // only the envelopes are shown then.
        if (background.isNull()) {
            rain_->setShaped(true);
        } else {
            rain_->setBackground(std::move(background));
        }
    }
    interactive_->present();
    rain_->start();
}

void Desktop::stopRain()
{
    // Let go first: hiding the focused window reports the focus lost at
    // once, and the owner answers that by calling here again.
    const QPointer<RainView> rain = std::exchange(rain_, nullptr);
    const QPointer<Overlay> panel = std::exchange(interactive_, nullptr);
    if (rain) {
        rain->stop();
        // The next round may be days away: its sprites are drawn again then.
        Ink::releaseRainSprites();
    }
    if (panel) {
        panel->hide();
        // Later: this may run inside the view's own click or timer.
        if (panel) panel->deleteLater();
        restack();
    }
}

void Desktop::finishRain()
{
    if (rain_) rain_->finish();
}

void Desktop::close()
{
    stopRain();
    fireworkPlayer_.stop();
    takeDownDecorations();
}

std::optional<DisplayInfo> Desktop::screen() const
{
    return platform_.displays().underPointer();
}

void Desktop::interruptRound()
{
    if (!running()) return;
    stopRain();
    emit roundInterrupted();
}

void Desktop::compositorChanged(bool present)
{
    if (present) return;
    // Translucent windows turn black without a compositor. The decorations
    // are the owner's to hang again, cut to shape.
    fireworkPlayer_.stop();
    interruptRound();
}

void Desktop::lockChanged(bool locked)
{
    if (!locked) return;
    // At once, whatever the owner does: nothing of ours over a screen locker.
    fireworkPlayer_.stop();
    takeDownDecorations();
    interruptRound();
}

void Desktop::restack()
{
    // Bottom to top: the fireworks, the decorations (in the order they were
    // made), the round. The decorations are unmanaged, so they float over
    // every managed window, the round's too, unless stacked under it: the
    // window manager restacks only what it manages. The round's frame is
    // the window manager's, so everything is placed relative to it. On the
    // layer shell the layers keep this order.
    if (platform_.wayland()) return;
    WindowHelper& windows = platform_.windows();
    QWindow* round = interactive_ && interactive_->isVisible() ? interactive_->windowHandle() : nullptr;
    QWindow* firstDecoration = nullptr;
    for (Overlay* overlay : std::as_const(decorations_)) {
        QWindow* window = overlay->windowHandle();
        if (!window) continue;
        if (round) {
            windows.stackBelow(*window, *round);
        } else {
            overlay->raise();
        }
        if (!firstDecoration) firstDecoration = window;
    }
    QWindow* lowest = firstDecoration ? firstDecoration : round;
    if (!lowest) return;
    for (Overlay* show : fireworkPlayer_.overlays()) {
        if (show->windowHandle()) windows.stackBelow(*show->windowHandle(), *lowest);
    }
}

}  // namespace lumora
