#include "app/desktop.h"

#include "app/lantern_strip.h"
#include "app/overlay.h"
#include "app/rain_view.h"
#include "art/ink.h"
#include "art/lanterns.h"
#include "art/scroll.h"
#include "platform/platform.h"
#include "platform/seed.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <cmath>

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

// What `display` shows inside its visible frame now, for a round's window on
// an X server without a compositor (such a window cannot be translucent).
QImage desktopPicture(const DisplayInfo& display)
{
    QScreen* screen = display.screen;
    if (!screen) return {};
    const QPixmap whole = screen->grabWindow(0);
    if (whole.isNull()) return {};
    const qreal scale = whole.devicePixelRatio();
    const QSizeF size = QSizeF(whole.size()) / scale;
    // Some Qt versions answer with the screen, others with the whole root
    // window: place the visible frame in whichever came back.
    QPoint origin = display.visibleFrame.topLeft();
    if (std::abs(size.width() - screen->geometry().width()) < 1 &&
        std::abs(size.height() - screen->geometry().height()) < 1) {
        origin -= screen->geometry().topLeft();
    }
    const QRect wanted(QPoint(int(std::lround(origin.x() * scale)), int(std::lround(origin.y() * scale))),
                       display.visibleFrame.size() * scale);
    QImage picture = whole.toImage().copy(wanted).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(scale);
    return picture;
}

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
    connect(&fireworkPlayer_, &FireworkPlayer::shown, this, &Desktop::liftOverFireworks);
}

Desktop::~Desktop()
{
    // Not close(): its deleteLater would leave the windows behind when the
    // event loop does not run again.
    if (rain_) rain_->stop();
    delete interactive_.data();
    qDeleteAll(strips_);
}

void Desktop::decorate(bool lanterns, std::optional<Couplet> couplet, Language language)
{
    takeDownStrips();
    decoration_ = Decoration{lanterns, couplet, language};
    if (platform_.fullScreen().isFullScreen()) {
        stopRain();
        fireworkPlayer_.stop();
        return;
    }
    const bool composited = platform_.compositor().isPresent();
    if (couplet) hangCouplet(*couplet, language, composited);
    if (lanterns) hangLanterns(composited);
}

void Desktop::hangCouplet(const Couplet& couplet, Language language, bool composited)
{
    for (const DisplayInfo& display : platform_.displays().list()) {
        const QRect visible = display.visibleFrame;
        const std::vector<Rect> frames = Couplet::frames(fromQt(QSizeF(visible.size())));
        const std::string* lines[] = {&couplet.left, &couplet.right};
        for (size_t i = 0; i < std::min<size_t>(2, frames.size()); ++i) {
            const QRect frame = frameOf(visible, frames[i]);
            const QString text = QString::fromStdString(*lines[i]);
            const QImage picture = Ink::bitmap(QSizeF(frame.size()), display.scale, [&](QPainter& p) {
                Ink::scroll(p, text, QRectF(QPointF(0, 0), QSizeF(frame.size())), language);
            });
            auto* overlay = new Overlay(frame, Overlay::Kind::decoration, display.screen, &platform_.windows());
            overlay->setContent(new PictureView(picture));
            if (!composited && !overlay->shapeTo(picture)) {
                delete overlay;
                continue;
            }
            overlay->present();
            strips_.append(overlay);
        }
    }
}

void Desktop::hangLanterns(bool composited)
{
    // Without a compositor the window is cut to the lanterns' shape, and a
    // moving shape would be costly: they hang still then.
    const bool reduced = platform_.reduceMotion().isEnabled() || !composited;
    for (const DisplayInfo& display : platform_.displays().list()) {
        const QRect visible = display.visibleFrame;
        const int height = std::min(int(Ink::stringHeight), visible.height());
        const QRect frame(visible.x(), visible.y(), visible.width(), height);
        auto* overlay = new Overlay(frame, Overlay::Kind::decoration, display.screen, &platform_.windows());
        auto* strip = new LanternStrip(overlay->size(), reduced, display.scale, &platform_.pictures());
        overlay->setContent(strip);
        if (!composited && !overlay->shapeTo(strip->stillPicture())) {
            delete overlay;
            continue;
        }
        overlay->present();
        strips_.append(overlay);
    }
}

void Desktop::takeDownStrips()
{
    for (Overlay* overlay : std::as_const(strips_)) {
        overlay->hide();
        overlay->deleteLater();
    }
    strips_.clear();
}

void Desktop::play(const DisplayInfo& display, Language language, std::function<void()> caught,
                   std::function<void(Round)> finish)
{
    if (running() || platform_.fullScreen().isFullScreen()) return;
    fireworkPlayer_.stop();

    const QRect visible = display.visibleFrame;
    const bool reduced = platform_.reduceMotion().isEnabled();
    // Without a compositor the round's window cannot be see-through: it shows
    // the desktop's own picture under the rain instead of black.
    QImage background;
    if (!platform_.compositor().isPresent()) {
        background = desktopPicture(display);
        if (background.isNull()) {
            background = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
            background.fill(Ink::dark());
        }
    }

    auto* overlay = new Overlay(visible, Overlay::Kind::interactive, display.screen, &platform_.windows());
    auto* view = new RainView(visible.size(), language, reduced, Round(secureSeed()), background);
    view->onCatch = std::move(caught);
    view->onFinish = [desktop = QPointer<Desktop>(this), finish = std::move(finish)](Round round) {
        if (desktop) desktop->stopRain();
        if (finish) finish(std::move(round));
    };
    overlay->setContent(view);
    connect(overlay, &Overlay::lostFocus, this, [this, overlay] {
        if (overlay == interactive_) emit roundLostFocus();
    });
    interactive_ = overlay;
    rain_ = view;
    overlay->present();
    view->start();
}

void Desktop::stopRain()
{
    if (rain_) rain_->stop();
    if (interactive_) {
        interactive_->hide();
        // Later: this may run inside the view's own click or timer.
        interactive_->deleteLater();
    }
    rain_ = nullptr;
    interactive_ = nullptr;
}

void Desktop::finishRain()
{
    if (rain_) rain_->finish();
}

void Desktop::close()
{
    stopRain();
    fireworkPlayer_.stop();
    takeDownStrips();
    decoration_.reset();
}

std::optional<DisplayInfo> Desktop::screen() const
{
    return platform_.displays().underPointer();
}

void Desktop::compositorChanged(bool present)
{
    if (!present) {
        // A translucent window turns black without a compositor.
        fireworkPlayer_.stop();
        if (running()) {
            stopRain();
            emit roundInterrupted();
        }
    }
    if (decoration_) {
        const Decoration again = *decoration_;
        decorate(again.lanterns, again.couplet, again.language);
    }
}

void Desktop::liftOverFireworks()
{
    for (Overlay* overlay : std::as_const(strips_)) overlay->raise();
    if (interactive_) interactive_->raise();
}

}  // namespace lumora
