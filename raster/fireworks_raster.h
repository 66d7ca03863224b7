#pragma once

// The fireworks' small shapes (round-capped lines, discs and sparkles),
// rasterised straight into an image's pixels. QPainter pays for general
// paths on every translucent wide stroke; these shapes have closed forms, so
// their coverage comes from a distance per pixel. The canvas is painted block
// by block, so that the pixels under thousands of overlapping shapes stay in
// the cache, and blocks are shared between threads; every pixel still sees
// the shapes in painting order, so any number of threads paints the same.
// The threads are kept for the whole process and shared by every canvas.

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRect>

#include <cstdint>
#include <memory>
#include <vector>

namespace lumora {

class FireworksRaster {
public:
    // Paints into `target` (ARGB32_Premultiplied or RGB32), whose pixels are
    // `scale` times the points and offset by `origin` pixels, inside `bounds`.
    FireworksRaster(QImage& target, double scale, QPointF origin, QRect bounds);

    // Which inner loops paint: several pixels at once where the processor
    // allows (the default), or one by one. Both paint the same pixels; the
    // second is kept to show that.
    enum class Lanes { vector, scalar };
    void setLanes(Lanes lanes) { lanes_ = lanes; }

    // Shapes in points, in painting order, with the colour's own alpha.
    void line(QPointF from, QPointF to, const QColor& colour, double width);
    void disc(QPointF centre, double radius, const QColor& colour);
    void sparkle(QPointF at, double scale, const QColor& colour);

    // What a frame touched and what it clears is told in squares of this
    // many pixels (tiles), counted row by row from the bounds' top-left
    // corner.
    static constexpr int tileSize = 64;

    // Paints what was recorded with up to `threads` threads and forgets it.
    // Tiles flagged in `stale` are cleared to transparent first, whether or
    // not anything lands on them now. Returns a flag per tile: whether any
    // shape touched it.
    std::vector<uint8_t> flush(int threads, const std::vector<uint8_t>& stale = {});

    int tileCount() const { return columns_ * rows_; }
    // Tile `index` in pixels of the target, cut to the bounds.
    QRect tile(int index) const;

    struct Mask;

private:
    struct Shape {
        enum Kind : uint8_t { capsule, round, stamp } kind;
        float ax, ay, bx, by;  // pixels: capsule ends, disc centre
        float radius;          // pixels: half the line width, the disc's radius
        uint32_t colour;       // premultiplied ARGB
        QRect box;             // pixels that can be touched
        std::shared_ptr<const Mask> mask;
        int maskX, maskY;      // top-left pixel of the mask
    };

    void paint(const Shape& shape, const QRect& clip) const;
    QPointF toPixels(QPointF at) const { return at * scale_ + origin_; }

    QImage& target_;
    uchar* bits_;
    qsizetype stride_;
    double scale_;
    QPointF origin_;
    QRect bounds_;
    int columns_;
    int rows_;
    std::vector<Shape> shapes_;
    Lanes lanes_ = Lanes::vector;
};

}  // namespace lumora
