#include "raster/sprite_cache.h"

#include "raster/device_pixels.h"

#include <algorithm>
#include <cmath>

namespace lumora {
namespace {

constexpr double keyUnit = 4096;
// A round's burst stages take some 30 MB at scale 2 and each card about
// 1 MB per fade step; older cards and other scales make room.
constexpr int64_t byteBudget = int64_t{64} << 20;

// Qt hands any fill of more than 96 spans (about one span per row) to its
// worker threads and waits for them; on a busy two-core machine the hand-off
// costs more than the work. Bands of 64 rows stay on the painting thread.
constexpr int bandRows = 64;

int64_t quantised(double value)
{
    return std::llround(value * keyUnit);
}

}  // namespace

int SpriteCache::levelFor(double alpha)
{
    if (!(alpha < 1)) return alphaLevels;
    if (!(alpha > 0)) return 0;
    return static_cast<int>(std::ceil(alpha * alphaLevels - 1e-9));
}

Sprite SpriteCache::get(int kind, int64_t variant, double scale, double ratio, int alphaLevel, const QRectF& bounds,
                        double margin, const std::function<void(QPainter&)>& figure, QPoint phase)
{
    const Key key{kind, variant, quantised(scale), quantised(ratio), alphaLevel, phase.x() * 64 + phase.y()};
    std::lock_guard lock(mutex_);
    ++tick_;
    if (auto found = sprites_.find(key); found != sprites_.end()) {
        found->second.used = tick_;
        return found->second.sprite;
    }

    // The figure's box in device pixels, its origin on a whole pixel.
    const double room = margin * ratio;
    const QRectF box(bounds.left() * scale - room, bounds.top() * scale - room, bounds.width() * scale + 2 * room,
                     bounds.height() * scale + 2 * room);
    Sprite sprite;
    sprite.origin = QPoint(static_cast<int>(-std::floor(box.left())), static_cast<int>(-std::floor(box.top())));
    const QSize size(static_cast<int>(std::ceil(box.right())) + sprite.origin.x() + 1,
                     static_cast<int>(std::ceil(box.bottom())) + sprite.origin.y() + 1);
    sprite.image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    sprite.image.fill(Qt::transparent);
    // Painted in canvas points, so shadows blur and offset as on the canvas.
    sprite.image.setDevicePixelRatio(ratio);
    {
        QPainter q(&sprite.image);
        q.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        q.translate((sprite.origin.x() + phase.x() / 64.0) / ratio, (sprite.origin.y() + phase.y() / 64.0) / ratio);
        q.scale(scale / ratio, scale / ratio);
        if (alphaLevel < alphaLevels) q.setOpacity(alphaOf(alphaLevel));
        figure(q);
    }
    sprite.image.setDevicePixelRatio(1);

    bytes_ += sprite.image.sizeInBytes();
    sprites_.emplace(key, Entry{sprite, tick_});
    evict();
    return sprite;
}

void SpriteCache::evict()
{
    // The least recently used go first: a round's burst stages stay, the
    // cards of earlier catches leave.
    while (bytes_ > byteBudget && sprites_.size() > 1) {
        auto oldest = sprites_.begin();
        for (auto it = sprites_.begin(); it != sprites_.end(); ++it)
            if (it->second.used < oldest->second.used) oldest = it;
        bytes_ -= oldest->second.sprite.image.sizeInBytes();
        sprites_.erase(oldest);
    }
}

void SpriteCache::clear()
{
    std::lock_guard lock(mutex_);
    sprites_.clear();
    bytes_ = 0;
}

std::size_t SpriteCache::bytes()
{
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(bytes_);
}

bool uprightTransform(const QPainter& p)
{
    const QTransform t = p.deviceTransform();
    return t.type() <= QTransform::TxScale && t.m11() > 0 && std::abs(t.m11() - t.m22()) < 1e-9;
}

namespace {

void copy(QPainter& p, const Sprite& sprite, QPoint pixel, double opacity)
{
    const QPoint topLeft = pixel - sprite.origin;
    p.save();
    // World space in device pixels: an untransformed copy is a plain blend.
    p.setWorldTransform(p.deviceTransform().inverted() * p.worldTransform());
    p.setOpacity(opacity);
    for (int y = 0; y < sprite.image.height(); y += bandRows) {
        const int rows = std::min(bandRows, sprite.image.height() - y);
        p.drawImage(topLeft + QPoint(0, y), sprite.image, QRect(0, y, sprite.image.width(), rows));
    }
    p.restore();
}

// The device position of (0, 0), in whole pixels rounded down.
QPoint pixelOf(const QPainter& p)
{
    const QPointF at = p.deviceTransform().map(QPointF(0, 0));
    return {static_cast<int>(std::floor(at.x())), static_cast<int>(std::floor(at.y()))};
}

}  // namespace

void blit(QPainter& p, const Sprite& sprite, double opacity)
{
    const QPointF at = p.deviceTransform().map(QPointF(0, 0));
    copy(p, sprite, QPoint(static_cast<int>(std::lround(at.x())), static_cast<int>(std::lround(at.y()))), opacity);
}

QPoint phaseOf(const QPainter& p, int steps)
{
    const QPointF at = p.deviceTransform().map(QPointF(0, 0));
    const int unit = 64 / std::clamp(steps, 1, 64);
    const auto part = [unit](double v) { return static_cast<int>((v - std::floor(v)) * 64) / unit * unit; };
    return {part(at.x()), part(at.y())};
}

void blitAtPhase(QPainter& p, const Sprite& sprite, double opacity)
{
    copy(p, sprite, pixelOf(p), opacity);
}

void drawInBands(QPainter& p, const QRectF& bounds, const std::function<void(QPainter&)>& draw)
{
    const QTransform toDevice = p.deviceTransform();
    // Only rows of the target can be painted; a figure scaled far beyond it
    // would otherwise take countless bands (or, past 2^53, never end).
    QRectF area = toDevice.mapRect(bounds) & QRectF(QPointF(0, 0), QSizeF(devicePixels(p.device())));
    if (p.hasClipping()) area &= toDevice.mapRect(p.clipBoundingRect());
    if (!(area.width() > 0) || !(area.height() > 0)) return;  // also a NaN transform
    const QTransform world = p.worldTransform();
    const QTransform pixelSpace = toDevice.inverted() * world;
    const int left = static_cast<int>(std::floor(area.left()));
    const int width = static_cast<int>(std::ceil(area.right())) - left;
    for (int top = static_cast<int>(std::floor(area.top())); top < area.bottom(); top += bandRows) {
        p.save();
        p.setWorldTransform(pixelSpace);
        p.setClipRect(QRect(left, top, width, bandRows), Qt::IntersectClip);
        p.setWorldTransform(world);
        draw(p);
        p.restore();
    }
}

}  // namespace lumora
