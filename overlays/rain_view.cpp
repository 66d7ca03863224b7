#include "overlays/rain_view.h"

#include "platform/accessible_role.h"
#include "platform/overlay_surface.h"
#include "overlays/presentation_policy.h"

#include "art/ink.h"
#include "art/rain.h"

#include <QAccessible>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <QTransform>

namespace lumora {

namespace {

constexpr int kFrameInterval = 33;  // ms: thirty frames a second
QString said(Language language, const char* english, const char* simplified, const char* traditional)
{
    return QString::fromUtf8(text(language, english, simplified, traditional));
}

constexpr int kSpokenInterval = 1000;  // ms: a screen reader hears the count at most this often

}  // namespace

RainView::RainView(QSize size, Language language, bool reduced, Round round, QImage background, QWidget* parent)
    : QWidget(parent), round_(std::move(round)), language_(language), reduced_(reduced),
      background_(std::move(background)), fullRepaint_(fullRepaintAsked())
{
    resize(size);
    setFocusPolicy(Qt::StrongFocus);
    // Every paint covers its region whole, veil included.
    setAttribute(Qt::WA_OpaquePaintEvent);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kFrameInterval);
    connect(&timer_, &QTimer::timeout, this, &RainView::step);
    setAccessibleRole(*this, QAccessible::Canvas);
    setAccessibleDescription(said(language_, "Click the falling envelopes to catch them. Esc finishes the round.",
                                       "点击落下的红包接住它们。按 Esc 结束。", "點擊落下的紅包接住它們。按 Esc 結束。"));
    sayCount();
    // The count is said as it changes, but not once per click in a flurry.
    spoken_.setSingleShot(true);
    spoken_.setInterval(kSpokenInterval);
    connect(&spoken_, &QTimer::timeout, this, [this] {
        if (said_ != round_.catches().size()) sayCount();
    });
}

void RainView::sayCount()
{
    said_ = round_.catches().size();
    const QString name = said(language_, "Red envelope rain", "红包雨", "紅包雨");
    setAccessibleName(said_ == 0 ? name
                                 : name + said(language_, ": %1 caught", "：接住 %1 个", "：接住 %1 個").arg(said_));
    if (said_ == 0) return;
    QAccessibleEvent changed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
    spoken_.start();
}

void RainView::start()
{
    if (started_.isValid()) return;
    started_.start();
    elapsed_ = 0;
    timer_.start();
    OverlaySurface::repaint(*this);
}

void RainView::stop()
{
    timer_.stop();
    onFinish = nullptr;
    onCatch = nullptr;
}

void RainView::finish()
{
    // Stop first: from here on nothing can report the round a second time.
    auto report = std::move(onFinish);
    stop();
    if (report) report(round_);
}

void RainView::step()
{
    const double elapsed = double(started_.nsecsElapsed()) / 1e9;
    if (elapsed >= Round::duration) {
        elapsed_ = elapsed;
        finish();
        return;
    }
    setElapsed(elapsed);
    if (shaped_) reshape();
}

void RainView::setBackground(QImage background)
{
    background_ = std::move(background);
    OverlaySurface::repaint(*this);
}

void RainView::setShaped(bool shaped)
{
    shaped_ = shaped;
    if (shaped_) {
        reshape();
    } else {
        window()->clearMask();
    }
}

void RainView::reshape()
{
    shapeWindow(*window(), envelopeRegion(elapsed_));
}

QRegion RainView::envelopeRegion(double at) const
{
    QRegion region;
    for (const auto& [packet, pose] : round_.visible(at, fromQt(QSizeF(size())), reduced_)) {
        // The envelope's rectangle (1.3 times as tall as wide), turned with it.
        QTransform place;
        place.translate(pose.center.x, pose.center.y);
        place.rotateRadians(pose.angle);
        const double w = pose.width;
        region += QRegion(place.map(QPolygonF(QRectF(-0.5 * w, -0.65 * w, w, 1.3 * w))).toPolygon());
    }
    return region;
}

void RainView::setElapsed(double elapsed)
{
    elapsed_ = elapsed;
    requestFrame();
}

QRegion RainView::damage() const
{
    QRegion region;
    // The counter changes only with the count: unchanged, it is painted
    // again only where something moves over it.
    const QRectF counter = Ink::rainCounterBounds(QSizeF(size()));
    const bool counted = round_.catches().size() != countShown_;
    const auto add = [&](const std::vector<QRectF>& rects) {
        for (const QRectF& r : rects) {
            if (counted || r != counter) region += r.toAlignedRect();
        }
    };
    add(shown_);
    add(Ink::rainBounds(QSizeF(size()), round_, elapsed_, reduced_));
    return region & rect();
}

void RainView::requestFrame()
{
    if (fullRepaint_) {
        OverlaySurface::repaint(*this);
    } else {
        OverlaySurface::repaint(*this, damage());
    }
}

void RainView::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const QRect bounds = rect();
    // Qt clips the painter to the region; the veil is filled only there.
    // Told as the painter's own clip too, it lets the drawing skip figures
    // outside it (a panel may have set a finer clip of its own).
    if (!p.hasClipping()) p.setClipRegion(event->region());
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (background_.isNull()) {
        // Almost clear, never quite: every point of the panel takes clicks.
        for (const QRect& r : event->region()) p.fillRect(r, QColor::fromRgbF(0, 0, 0, 0.025f));
    } else {
        p.drawImage(bounds, background_);
    }
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    Ink::drawRain(p, QSizeF(bounds.size()), round_, elapsed_, reduced_, language_);
    shown_ = Ink::rainBounds(QSizeF(bounds.size()), round_, elapsed_, reduced_);
    countShown_ = round_.catches().size();
    ++framesPainted_;
}

void RainView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !timer_.isActive()) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Judged at the last frame's time, against exactly the poses on screen.
    const Size size = fromQt(QSizeF(rect().size()));
    if (!round_.tap(fromQt(event->position()), elapsed_, size, reduced_)) return;
    requestFrame();
    if (!spoken_.isActive()) sayCount();
    if (!onCatch) return;
    // A copy runs: the callback may end the round, and stop() drops onCatch.
    const auto caught = onCatch;
    caught();
}

void RainView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && timer_.isActive()) {
        finish();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace lumora
