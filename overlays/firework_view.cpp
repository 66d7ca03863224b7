/*
 * Paints a fireworks show at the moment last passed to setElapsed(), either on a clear background
 * or over a still picture. setElapsed() stores the time, lets drawFrame() bring the canvas up to
 * it and requests a repaint of the region that changed; paintEvent() then copies that region from
 * the canvas to the widget. With fullRepaint_ set, the canvas is bypassed and paintEvent() draws
 * the whole show into frame_ each time. Whether still_ is null also decides if clicks and keys
 * emit stopAsked() or go to QWidget.
 */
#include "overlays/firework_view.h"

#include "platform/overlay_surface.h"

#include "overlays/presentation_policy.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace lumora {

FireworkView::FireworkView(QSize size, Fireworks show, bool reduced, QImage still, QWidget* parent)
    : QWidget(parent), show_(std::move(show)), reduced_(reduced), still_(std::move(still)),
      fullRepaint_(fullRepaintAsked())
{
    resize(size);
    // Qt no longer clears the background first, so paintEvent() must write every pixel of the
    // region it is given.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (still_.isNull()) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    } else {
        setFocusPolicy(Qt::StrongFocus);
    }
}

void FireworkView::mousePressEvent(QMouseEvent* event)
{
    if (still_.isNull()) {
        QWidget::mousePressEvent(event);
        return;
    }
    emit stopAsked();
}

void FireworkView::keyPressEvent(QKeyEvent* event)
{
    if (still_.isNull()) {
        QWidget::keyPressEvent(event);
        return;
    }
    emit stopAsked();
}

void FireworkView::setElapsed(double elapsed)
{
    elapsed_ = elapsed;
    if (fullRepaint_) {
        OverlaySurface::repaint(*this);
        return;
    }
    OverlaySurface::repaint(*this, drawFrame());
}

QRegion FireworkView::drawFrame()
{
    const qreal scale = OverlaySurface::deviceScale(*this);
    if (!canvas_ || canvas_->size() != QSizeF(size()) || canvas_->image().devicePixelRatio() != scale) {
        canvas_.emplace(QSizeF(size()), scale);
        // The new canvas holds no frame yet, so the whole widget is reported as changed below.
        drawn_ = -1;
    }
    const bool fresh = drawn_ < 0;
    QRegion changed;
    // Device pixels become points, rounded outward so no edge is lost: at scale 1.5, x 10 and
    // width 5 span 6.67 to 10 and give points 6 to 10.
    for (const QRect& r : canvas_->paint(show_, elapsed_, reduced_))
        changed += QRectF(r.x() / scale, r.y() / scale, r.width() / scale, r.height() / scale).toAlignedRect();
    // An exact copy, so paintEvent() can compare the two times with plain inequality.
    drawn_ = elapsed_;
    return fresh ? QRegion(rect()) : changed;
}

void FireworkView::paintEvent(QPaintEvent* event)
{
    if (fullRepaint_) {
        const qreal scale = OverlaySurface::deviceScale(*this);
        // Rounded up to cover a partial last pixel: 101 points at 1.5 need 152 pixels.
        const QSize pixels(int(std::ceil(width() * scale)), int(std::ceil(height() * scale)));
        if (frame_.size() != pixels) frame_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        frame_.setDevicePixelRatio(scale);
        frame_.fill(Qt::transparent);
        {
            QPainter p(&frame_);
            p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            Ink::fireworks(p, show_, elapsed_, QSizeF(size()), reduced_);
        }
        QPainter p(this);
        if (!still_.isNull()) {
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(rect(), still_);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        } else {
            // Copy, not blend: the panel stays clear wherever nothing burns.
            p.setCompositionMode(QPainter::CompositionMode_Source);
        }
        p.drawImage(QPointF(0, 0), frame_);
        ++framesPainted_;
        return;
    }
    // An exposure before the first frame, or after the scale changed.
    if (drawn_ != elapsed_ || !canvas_ || canvas_->image().devicePixelRatio() != OverlaySurface::deviceScale(*this)) drawFrame();
    const QImage& image = canvas_->image();
    const qreal scale = image.devicePixelRatio();
    const qreal stillScale = still_.isNull() ? 1 : still_.devicePixelRatio();
    QPainter p(this);
    for (const QRect& r : event->region()) {
        const QRect source = QRectF(r.x() * scale, r.y() * scale, r.width() * scale, r.height() * scale).toAlignedRect();
        // Copy, not blend: the panel stays clear wherever nothing burns, or
        // shows the still there.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        if (!still_.isNull()) {
            // The still is read at its own pixel ratio, which may differ from the canvas's.
            const QRectF under(r.x() * stillScale, r.y() * stillScale, r.width() * stillScale, r.height() * stillScale);
            p.drawImage(QRectF(r), still_, under);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        p.drawImage(QRectF(r), image, source);
    }
    ++framesPainted_;
}

}  // namespace lumora
