#pragma once

// Pre-rendered figures for scenes redrawn 30 times a second. A sprite is a
// figure painted once into device pixels, exactly as a direct draw at that
// transform would paint it (shadows and per-operation alpha included), and
// afterwards copied with a plain blit. A copy lands on a whole device pixel,
// or at the sub-pixel phase it was painted with, so it differs from a direct
// draw by at most half a pixel of position.

#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <tuple>

namespace lumora {

struct Sprite {
    QImage image;   // device pixels, devicePixelRatio 1
    QPoint origin;  // the pixel where the figure's (0, 0) lies
};

class SpriteCache {
public:
    // What tells two sprites apart: a kind, a variant (which wish, which
    // coin), the device scale, the canvas's pixel ratio and the baked alpha.
    struct Key {
        int kind = 0;
        int64_t variant = 0;
        int64_t scale = 0;  // device pixels per figure unit × 4096
        int64_t ratio = 0;  // device pixel ratio × 4096
        int alpha = 0;      // alpha level, 0 … alphaLevels
        int phase = 0;      // sub-pixel offset in 1/64 pixel: 64 × x + y
        auto tie() const { return std::tie(kind, variant, scale, ratio, alpha, phase); }
        friend bool operator<(const Key& a, const Key& b) { return a.tie() < b.tie(); }
    };
    static constexpr int alphaLevels = 32;

    // The sprite of `figure`, drawn around (0, 0) in units that stay inside
    // `bounds`, at `scale` device pixels per unit on a canvas of pixel ratio
    // `ratio` and at the alpha of `alphaLevel`; `margin` points of room are
    // kept around the figure for its shadows. A non-zero `phase` (in 1/64
    // pixel, 0 … 63 each) draws the figure that far right and down of its
    // origin pixel. The result shares its pixels and outlives any eviction.
    Sprite get(int kind, int64_t variant, double scale, double ratio, int alphaLevel, const QRectF& bounds,
               double margin, const std::function<void(QPainter&)>& figure, QPoint phase = {});
    void clear();
    // The bytes the cached images hold.
    std::size_t bytes();

    // The smallest alpha level that is at least `alpha` (alphas ≥ 1 give alphaLevels).
    static int levelFor(double alpha);
    static double alphaOf(int level) { return double(level) / alphaLevels; }

private:
    struct Entry {
        Sprite sprite;
        uint64_t used = 0;  // the tick of its last use
    };
    void evict();

    std::mutex mutex_;
    std::map<Key, Entry> sprites_;
    int64_t bytes_ = 0;
    uint64_t tick_ = 0;
};

// Copies `sprite` with its origin at the device pixel nearest to (0, 0) of the
// painter's current space, at `opacity` (in place of the painter's own: a
// sprite carries the alpha it was drawn at).
void blit(QPainter& p, const Sprite& sprite, double opacity);
// The sub-pixel phase of (0, 0) of the painter's space for get(), in 1/64
// pixel rounded down to a multiple of 64 / `steps`; and the copy of a sprite
// made with that phase, placed to within 1 / `steps` pixel.
QPoint phaseOf(const QPainter& p, int steps);
void blitAtPhase(QPainter& p, const Sprite& sprite, double opacity);

// Draws `draw` (which stays inside `bounds` of the current space) in bands of
// device rows, each small enough for Qt to paint on the calling thread.
void drawInBands(QPainter& p, const QRectF& bounds, const std::function<void(QPainter&)>& draw);

// True when the painter's transform only translates and scales evenly,
// the condition under which unturned sprites match a direct draw.
bool uprightTransform(const QPainter& p);

}  // namespace lumora
