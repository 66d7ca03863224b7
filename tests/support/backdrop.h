#pragma once

// What a picture is painted over in the drawing tests: nothing, an opaque
// window, or pixels of every translucency (premultiplied, as a canvas holds
// them).

#include <QColor>
#include <QImage>

#include <cstdint>

namespace lumora::test {

enum class Backdrop { clear, opaque, translucent };

inline const char* name(Backdrop kind)
{
    switch (kind) {
    case Backdrop::clear: return "clear";
    case Backdrop::opaque: return "opaque";
    case Backdrop::translucent: return "translucent";
    }
    return "";
}

inline QImage backdrop(Backdrop kind, QSize pixels, double scale)
{
    QImage image(pixels, kind == Backdrop::opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(kind == Backdrop::opaque ? QColor(9, 36, 46) : QColor(Qt::transparent));
    if (kind == Backdrop::translucent) {
        uint32_t state = 12345;
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                state = state * 1664525u + 1013904223u;
                const int a = int(state >> 24);
                line[x] = qRgba(int((state >> 16) & 0xff) * a / 255, int((state >> 8) & 0xff) * a / 255,
                                int(state & 0xff) * a / 255, a);
            }
        }
    }
    return image;
}

}  // namespace lumora::test
