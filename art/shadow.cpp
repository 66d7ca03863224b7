// Shadows as Core Graphics casts them: offset and blur in the canvas's own
// points, untouched by the painter's transform.

#include "art/ink.h"
#include "raster/device_pixels.h"

#include <QPaintDevice>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace lumora::Ink {
namespace {

// Widths of three box filters whose sequence approximates a Gaussian of
// standard deviation `sigma` (in pixels).
std::vector<int> boxRadii(double sigma)
{
    constexpr int passes = 3;
    const double ideal = std::sqrt(12 * sigma * sigma / passes + 1);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const double m = (12 * sigma * sigma - passes * lower * lower - 4.0 * passes * lower - 3.0 * passes) /
                     (-4.0 * lower - 4);
    const int lowerCount = static_cast<int>(std::lround(m));
    std::vector<int> radii;
    for (int i = 0; i < passes; ++i) radii.push_back(((i < lowerCount ? lower : upper) - 1) / 2);
    return radii;
}

// One box pass along rows, zero outside the buffer.
void boxRows(std::vector<uint8_t>& a, int w, int h, int r)
{
    if (r <= 0) return;
    std::vector<uint8_t> row(static_cast<size_t>(w));
    const int span = 2 * r + 1;
    for (int y = 0; y < h; ++y) {
        uint8_t* line = a.data() + static_cast<size_t>(y) * w;
        std::copy(line, line + w, row.begin());
        int sum = 0;
        for (int x = 0; x < std::min(r, w); ++x) sum += row[x];
        for (int x = 0; x < w; ++x) {
            if (x + r < w) sum += row[x + r];
            if (x - r - 1 >= 0) sum -= row[x - r - 1];
            line[x] = static_cast<uint8_t>((sum + span / 2) / span);
        }
    }
}

// One box pass along columns, all columns at once so memory is read in order.
void boxColumns(std::vector<uint8_t>& a, int w, int h, int r)
{
    if (r <= 0) return;
    const std::vector<uint8_t> source = a;
    std::vector<int> sum(static_cast<size_t>(w), 0);
    const int span = 2 * r + 1;
    auto line = [&](int y) { return source.data() + static_cast<size_t>(y) * w; };
    for (int y = 0; y < std::min(r, h); ++y)
        for (int x = 0; x < w; ++x) sum[x] += line(y)[x];
    for (int y = 0; y < h; ++y) {
        if (y + r < h)
            for (int x = 0; x < w; ++x) sum[x] += line(y + r)[x];
        if (y - r - 1 >= 0)
            for (int x = 0; x < w; ++x) sum[x] -= line(y - r - 1)[x];
        uint8_t* out = a.data() + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) out[x] = static_cast<uint8_t>((sum[x] + span / 2) / span);
    }
}

void castShadow(QPainter& p, const QColor& colour, QPointF offset, double blur, const std::optional<QRectF>& bounds,
                const std::function<void(QPainter&)>& items)
{
    QPaintDevice* device = p.device();
    if (!device || !items) return;
    const double dpr = device->devicePixelRatioF();
    const QTransform toDevice = p.deviceTransform();
    const double blurPixels = std::max(blur, 0.0) / 2 * dpr;  // σ in device pixels
    // A wide blur is smooth, so it is worked out on a coarser grid of `step`
    // device pixels per layer pixel: the layer then stays near the canvas's
    // size however far the blur reaches (a 1-pixel canvas at scale 2000
    // would otherwise want gigabytes of margin).
    const double step = blurPixels > 32 ? std::floor(blurPixels / 32) : 1;
    const double sigma = blurPixels / step;                         // layer pixels
    const int margin = static_cast<int>(std::ceil(3 * sigma)) + 2;  // layer pixels
    const double reach = margin * step;                             // device pixels
    const QPointF shift = offset * dpr;

    // The layer covers what can cast a shadow onto the visible canvas.
    if (!toDevice.isInvertible() || !p.worldTransform().isInvertible()) return;  // a collapsed space shows nothing
    // The canvas in device pixels; a widget may sit inside a larger window.
    const QTransform canvasToDevice = p.worldTransform().inverted() * toDevice;
    QRectF visible = canvasToDevice.mapRect(QRectF(QPointF(0, 0), QSizeF(devicePixels(device)) / dpr));
    if (p.hasClipping()) visible &= toDevice.mapRect(p.clipBoundingRect());
    QRectF area = visible.translated(-shift).adjusted(-reach, -reach, reach, reach);
    if (bounds) area &= toDevice.mapRect(*bounds).adjusted(-reach, -reach, reach, reach);

    if (area.width() > 0 && area.height() > 0 && colour.alpha() > 0) {
        const QPointF origin(std::floor(area.left()), std::floor(area.top()));
        const QSize layerSize(static_cast<int>(std::ceil((area.right() - origin.x()) / step)),
                              static_cast<int>(std::ceil((area.bottom() - origin.y()) / step)));
        QImage layer(layerSize, QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        {
            QPainter q(&layer);
            q.setRenderHints(p.renderHints());
            q.setTransform(toDevice * QTransform::fromTranslate(-origin.x(), -origin.y()) *
                           QTransform::fromScale(1 / step, 1 / step));
            items(q);
        }
        QPoint corner;  // of the layer's part that is blurred, in layer pixels
        if (!bounds) {
            // Unbounded items: blur only around what they painted.
            const QRect ink = inkBounds(layer);
            if (ink.isEmpty()) {
                Saved saved(p);
                items(p);
                return;
            }
            const QRect crop = ink.adjusted(-margin, -margin, margin, margin) & layer.rect();
            layer = layer.copy(crop);
            corner = crop.topLeft();
        }
        const int w = layer.width();
        const int h = layer.height();
        std::vector<uint8_t> alpha(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
            for (int x = 0; x < w; ++x) alpha[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(qAlpha(line[x]));
        }
        if (sigma > 0.2) {
            for (int r : boxRadii(sigma)) {
                boxRows(alpha, w, h, r);
                boxColumns(alpha, w, h, r);
            }
        }
        const QRgb tint = colour.rgba();
        const int ca = qAlpha(tint);
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(layer.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const int a = alpha[static_cast<size_t>(y) * w + x] * ca / 255;
                line[x] = qPremultiply(qRgba(qRed(tint), qGreen(tint), qBlue(tint), a));
            }
        }
        Saved saved(p);
        // World space in device pixels (also for a widget inside its window).
        p.setWorldTransform(p.deviceTransform().inverted() * p.worldTransform());
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        const QPointF at = origin + QPointF(corner) * step + shift;
        if (step == 1) {
            p.drawImage(at, layer);
        } else {
            p.drawImage(QRectF(at, QSizeF(layer.size()) * step), layer);
        }
    }
    Saved saved(p);
    items(p);
}

}  // namespace

void withShadow(QPainter& p, const QColor& colour, QPointF offset, double blur,
                const std::function<void(QPainter&)>& items)
{
    castShadow(p, colour, offset, blur, std::nullopt, items);
}

void withShadow(QPainter& p, const QColor& colour, QPointF offset, double blur, const QRectF& bounds,
                const std::function<void(QPainter&)>& items)
{
    castShadow(p, colour, offset, blur, bounds, items);
}

QRect inkBounds(const QImage& image)
{
    int top = image.height();
    int bottom = -1;
    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int first = -1;
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 0) {
                first = x;
                break;
            }
        }
        if (first < 0) continue;
        int last = first;
        for (int x = image.width() - 1; x > first; --x) {
            if (qAlpha(line[x]) != 0) {
                last = x;
                break;
            }
        }
        top = std::min(top, y);
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    return bottom < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace lumora::Ink
