#pragma once

// One frame of a fireworks show.

#include "core/fireworks.h"

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QSizeF>

#include <cstdint>
#include <vector>

namespace lumora::Ink {

// Paints the show at `time` seconds over a transparent background: rockets,
// bursts and sparks. A pure function of its arguments.
void fireworks(QPainter& p, const Fireworks& show, double time, QSizeF size, bool reduced);

// One display's frames of a show, painted into one image that is kept from
// frame to frame. A burst covers a small part of the display, so a frame
// clears and paints only the tiles that it or the frame before touched, and
// names them: only those need to reach the screen.
//
//     FireworksCanvas canvas(QSizeF(1440, 900), 2);
//     const QRegion changed = canvas.paint(show, 3.2, false);  // device pixels
//     painter.drawImage(…, canvas.image(), …);
class FireworksCanvas {
public:
    // `size` in points, `scale` device pixels per point; starts clear.
    FireworksCanvas(QSizeF size, double scale);

    // The frame at `time`, the same pixels as Ink::fireworks on a clear
    // image; returns the device pixels that may differ from the last frame.
    QRegion paint(const Fireworks& show, double time, bool reduced);
    // As paint, on at most `threads` threads.
    QRegion paint(const Fireworks& show, double time, bool reduced, int threads);

    const QImage& image() const { return image_; }
    QSizeF size() const { return size_; }

private:
    QSizeF size_;
    QImage image_;
    std::vector<uint8_t> touched_;  // per tile, by the last frame
};

}  // namespace lumora::Ink
