#pragma once

// How far two pictures of one size are apart, pixel by pixel: the measure
// the drawing tests and the desktop's screenshot tests share.

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace lumora::test {

struct ImageDifference {
    double mean = 0;  // over all channels of all pixels, 0 … 255
    // Pixel counts by the largest difference among their channels.
    std::array<int64_t, 256> pixels{};

    int64_t total() const
    {
        int64_t n = 0;
        for (int64_t count : pixels) n += count;
        return n;
    }
    int largest() const
    {
        for (int level = 255; level > 0; --level)
            if (pixels[size_t(level)] > 0) return level;
        return 0;
    }
    // The share of pixels with a channel more than `level` apart.
    double over(int level) const
    {
        int64_t n = 0;
        for (int l = level + 1; l < 256; ++l) n += pixels[size_t(l)];
        return total() ? double(n) / double(total()) : 0;
    }
    // The largest channel difference of the pixel at `share` of the way
    // from the closest to the farthest (0.995: all but the worst half percent).
    int percentile(double share) const
    {
        const int64_t index = std::min<int64_t>(int64_t(std::floor(double(total()) * share + 1e-9)), total() - 1);
        int64_t seen = 0;
        for (int level = 0; level < 256; ++level) {
            seen += pixels[size_t(level)];
            if (seen > index) return level;
        }
        return 0;
    }
};

// Compares premultiplied channels; alpha counts only when either image has
// an alpha channel (a screenshot has none). Images of different sizes
// differ by everything.
inline ImageDifference difference(const QImage& a, const QImage& b)
{
    ImageDifference d;
    if (a.size() != b.size() || a.isNull()) {
        d.mean = 255;
        d.pixels[255] = 1;
        return d;
    }
    const bool alpha = a.hasAlphaChannel() || b.hasAlphaChannel();
    const auto pixels = [](const QImage& image) {
        const auto format = image.format();
        return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied
                   ? image
                   : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    const QImage pa = pixels(a);
    const QImage pb = pixels(b);
    double total = 0;
    for (int y = 0; y < pa.height(); ++y) {
        const auto* la = reinterpret_cast<const QRgb*>(pa.constScanLine(y));
        const auto* lb = reinterpret_cast<const QRgb*>(pb.constScanLine(y));
        for (int x = 0; x < pa.width(); ++x) {
            const int c[4] = {std::abs(qRed(la[x]) - qRed(lb[x])), std::abs(qGreen(la[x]) - qGreen(lb[x])),
                              std::abs(qBlue(la[x]) - qBlue(lb[x])), alpha ? std::abs(qAlpha(la[x]) - qAlpha(lb[x])) : 0};
            total += c[0] + c[1] + c[2] + c[3];
            ++d.pixels[size_t(*std::max_element(c, c + 4))];
        }
    }
    d.mean = total / ((alpha ? 4.0 : 3.0) * pa.width() * pa.height());
    return d;
}

// One picture painted two ways (a fast path and its reference, a partial
// repaint and a full one). They may part on the rims of shapes, where
// flattened and exact curves disagree by less than a quarter of full
// coverage, and nowhere else.
inline testing::AssertionResult samePicture(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) {
        return testing::AssertionFailure() << "sizes " << a.width() << "×" << a.height() << " and " << b.width()
                                           << "×" << b.height();
    }
    const ImageDifference d = difference(a, b);
    if (d.mean < 1.0 && d.over(8) < 0.03 && d.over(40) < 0.0001 && d.largest() <= 64) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "mean " << d.mean << ", over 8: " << d.over(8) << ", over 40: " << d.over(40)
                                       << ", largest " << d.largest();
}

}  // namespace lumora::test
