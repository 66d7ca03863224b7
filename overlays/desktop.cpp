#include "overlays/desktop.h"

#include "platform/accessible_role.h"

#include "overlays/desktop_picture.h"
#include "overlays/lantern_strip.h"
#include "platform/overlay_surface.h"
#include "overlays/rain_view.h"
#include "art/ink.h"
#include "art/lanterns.h"
#include "art/rain.h"
#include "art/scroll.h"
#include "platform/platform.h"
#include "platform/seed.h"

#include <QGuiApplication>
#include <QPainter>
#include <QTimer>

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
    asked_ = {lanterns, std::move(couplet), language};
    const QList<DisplayInfo> displays = platform_.displays().list();
    seen_ = displays;
    if (hidden()) {
        stopRain();
        fireworkPlayer_.stop();
        return;
    }
    const PresentationPolicy now = policy();
    if (asked_.couplet) {
        for (const DisplayInfo& display : displays) hangCouplet(display, *asked_.couplet, language, now);
    }
    if (lanterns) {
        for (const DisplayInfo& display : displays) hangLanterns(display, now);
    }
    restack();
}

void Desktop::hangScrolls(std::optional<Couplet> couplet, Language language)
{
    asked_.couplet = couplet;
    asked_.language = language;
    QList<OverlaySurface*> old = decorations_.first(scrolls_);
    QList<Scroll> oldKeys = scrollKeys_;
    const QList<OverlaySurface*> lanterns = decorations_.sliced(scrolls_);
    decorations_.clear();
    scrollKeys_.clear();
    scrolls_ = 0;
    if (couplet && !hidden()) {
        const PresentationPolicy now = policy();
        for (const DisplayInfo& display : platform_.displays().list())
            hangCouplet(display, *couplet, language, now, &old, &oldKeys);
    }
    for (OverlaySurface* overlay : std::as_const(old)) drop(overlay);
    decorations_ += lanterns;
    restack();
}

void Desktop::followDisplays()
{
    const QList<DisplayInfo> now = platform_.displays().list();
    if (now == seen_) return;
    if (hidden()) {
        decorate(asked_.lanterns, asked_.couplet, asked_.language);
        return;
    }
    fireworkPlayer_.stop();
    if (running() && !(roundOn_ && now.contains(*roundOn_))) interruptRound();
    const QList<DisplayInfo> before = std::exchange(seen_, now);
    const auto unchanged = [&](const DisplayInfo& display) { return before.contains(display); };
    // Taken apart, then put together again display by display in the
    // order of now, keeping what hangs on a display as it was.
    const QList<OverlaySurface*> oldScrolls = decorations_.first(scrolls_);
    const QList<Scroll> oldKeys = scrollKeys_;
    const QList<OverlaySurface*> oldLanterns = decorations_.sliced(scrolls_);
    decorations_.clear();
    scrollKeys_.clear();
    scrolls_ = 0;
    const PresentationPolicy policy = this->policy();
    for (const DisplayInfo& display : now) {
        if (!unchanged(display)) {
            if (asked_.couplet) hangCouplet(display, *asked_.couplet, asked_.language, policy);
            continue;
        }
        for (qsizetype i = 0; i < oldScrolls.size(); ++i) {
            if (hungOn_.value(oldScrolls[i]) != display) continue;
            decorations_.append(oldScrolls[i]);
            scrollKeys_.append(oldKeys[i]);
            ++scrolls_;
        }
    }
    for (const DisplayInfo& display : now) {
        if (!unchanged(display)) {
            if (asked_.lanterns) hangLanterns(display, policy);
            continue;
        }
        for (OverlaySurface* strip : oldLanterns) {
            if (hungOn_.value(strip) == display) decorations_.append(strip);
        }
    }
    for (OverlaySurface* overlay : oldScrolls + oldLanterns) {
        if (!decorations_.contains(overlay)) drop(overlay);
    }
    restack();
}

PresentationPolicy Desktop::policy() const
{
    return PresentationPolicy::forDesktop(platform_.compositor().isPresent());
}

bool Desktop::hidden() const
{
    return platform_.fullScreen().isFullScreen() || platform_.lock().isLocked();
}

void Desktop::hangCouplet(const DisplayInfo& display, const Couplet& couplet, Language language,
                          const PresentationPolicy& policy, QList<OverlaySurface*>* kept, QList<Scroll>* keys)
{
    const QRect visible = display.visibleFrame;
    const std::vector<Rect> frames = Couplet::frames(fromQt(QSizeF(visible.size())));
    const std::string* lines[] = {&couplet.left, &couplet.right};
    for (size_t i = 0; i < std::min<size_t>(2, frames.size()); ++i) {
        const QRect frame = frameOf(visible, frames[i]);
        const QString text = QString::fromStdString(*lines[i]);
        const Scroll key{frame, text, language};
        if (const qsizetype same = keys ? keys->indexOf(key) : -1; same >= 0) {
            OverlaySurface* overlay = kept->takeAt(same);
            decorations_.append(overlay);
            hungOn_.insert(overlay, display);
            keys->removeAt(same);
            scrollKeys_.append(key);
            ++scrolls_;
            continue;
        }
        const QImage picture = Ink::bitmap(QSizeF(frame.size()), display.scale, [&](QPainter& p) {
            Ink::scroll(p, text, QRectF(QPointF(0, 0), QSizeF(frame.size())), language);
        });
        OverlaySurface* overlay = platform_.makeOverlay({frame, OverlaySurface::Kind::decoration, &display});
        hideFromAccessibility(*overlay);
        overlay->setContent(new PictureView(picture));
        if (!hang(overlay, display, picture, policy)) continue;
        scrollKeys_.append(key);
        ++scrolls_;
    }
}

void Desktop::hangLanterns(const DisplayInfo& display, const PresentationPolicy& policy)
{
    const bool reduced = platform_.reduceMotion().isEnabled() || policy.lanternsStill;
    const QRect visible = display.visibleFrame;
    const int height = std::min(int(Ink::stringHeight), visible.height());
    const QRect frame(visible.x(), visible.y(), visible.width(), height);
    OverlaySurface* overlay = platform_.makeOverlay({frame, OverlaySurface::Kind::decoration, &display});
    hideFromAccessibility(*overlay);
    auto* strip = new LanternStrip(overlay->size(), reduced, display.scale, &platform_.pictures());
    overlay->setContent(strip);
    hang(overlay, display, strip->stillPicture(), policy);
}

bool Desktop::hang(OverlaySurface* decoration, const DisplayInfo& display, const QImage& picture,
                   const PresentationPolicy& policy)
{
    if (policy.shapeDecorations && !decoration->shapeTo(picture)) {
        delete decoration;
        return false;
    }
    // One that stepped out of the pointer's way comes back on top.
    connect(decoration, &OverlaySurface::returned, this, &Desktop::restack);
    decoration->present();
    decorations_.append(decoration);
    hungOn_.insert(decoration, display);
    return true;
}

void Desktop::drop(OverlaySurface* decoration)
{
    hungOn_.remove(decoration);
    decoration->hide();
    decoration->deleteLater();
}

void Desktop::takeDownDecorations()
{
    for (OverlaySurface* overlay : std::as_const(decorations_)) drop(overlay);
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
    OverlaySurface* overlay = platform_.makeOverlay({visible, OverlaySurface::Kind::interactive, &display, true});
    auto* view = new RainView(visible.size(), language, reduced, Round(secureSeed()));
    view->onCatch = std::move(caught);
    view->onFinish = [desktop = QPointer<Desktop>(this), finish = std::move(finish)](Round round) {
        if (desktop) desktop->stopRain();
        if (finish) finish(std::move(round));
    };
    overlay->setContent(view);
    connect(overlay, &OverlaySurface::lostFocus, this, [this, overlay] {
        if (overlay == interactive_) emit roundLostFocus();
    });
    connect(overlay, &OverlaySurface::dismissed, this, [this, overlay] {
        if (overlay == interactive_) interruptRound();
    });
    connect(overlay, &OverlaySurface::placed, this, [this, overlay] {
        if (overlay == interactive_) restack();
    });
    interactive_ = overlay;
    rain_ = view;
    roundOn_ = display;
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
    const QPointer<OverlaySurface> panel = std::exchange(interactive_, nullptr);
    roundOn_.reset();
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
    // Nothing hangs again until the owner asks.
    asked_ = {};
    seen_.clear();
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
    // made), the round. What stacking means is each panel's business.
    OverlaySurface* round = interactive_ && interactive_->isVisible() ? interactive_.data() : nullptr;
    OverlaySurface* lowest = round;
    for (OverlaySurface* overlay : std::as_const(decorations_)) {
        overlay->stackBelow(round);
        if (lowest == round) lowest = overlay;
    }
    if (!lowest) return;
    for (OverlaySurface* show : fireworkPlayer_.overlays()) show->stackBelow(lowest);
}

}  // namespace lumora
