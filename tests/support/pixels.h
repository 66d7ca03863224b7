#pragma once

// Pixel facts the drawing tests check.

#include <QImage>
#include <QRect>

namespace lumora::test {

// The pixel box of everything at least `threshold` opaque (out of 255); empty when nothing is.
inline QRect inkBounds(const QImage& image, int threshold = 1)
{
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QRect bounds;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x)
            if (qAlpha(line[x]) >= threshold) bounds |= QRect(x, y, 1, 1);
    }
    return bounds;
}

// The sum of all alpha values (premultiplied ARGB32): how much is painted.
inline double alphaMass(const QImage& image)
{
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) sum += qAlpha(line[x]);
    }
    return sum;
}

}  // namespace lumora::test
