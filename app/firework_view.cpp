/*
 * Draws one moment of a show in two steps: setElapsed() stores the time and requests a repaint,
 * then paintEvent() renders that moment into an image kept between frames and copies it to the
 * widget.
 */
#include "app/firework_view.h"

#include "art/fireworks.h"

#include <QPainter>

#include <cmath>

namespace lumora {

FireworkView::FireworkView(QSize size, Fireworks show, bool reduced, QWidget* parent)
    : QWidget(parent), show_(std::move(show)), reduced_(reduced)
{
    resize(size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt then erases nothing before a paint, so paintEvent() must write every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void FireworkView::setElapsed(double elapsed)
{
    elapsed_ = elapsed;
    update();
}

void FireworkView::paintEvent(QPaintEvent*)
{
    const qreal scale = devicePixelRatioF();
    // Rounded up so a fractional scale loses no edge: 101 wide at 1.5 gives 151.5, hence 152
    // pixels.
    const QSize pixels(int(std::ceil(width() * scale)), int(std::ceil(height() * scale)));
    if (frame_.size() != pixels) frame_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    frame_.setDevicePixelRatio(scale);
    frame_.fill(Qt::transparent);
    {
        QPainter p(&frame_);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        Ink::fireworks(p, show_, elapsed_, QSizeF(size()), reduced_);
    }
    // Copy, not blend: the panel stays clear wherever nothing burns.
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPointF(0, 0), frame_);
    ++framesPainted_;
}

}  // namespace lumora
