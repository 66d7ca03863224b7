#include "art/fireworks_raster.h"

#include "art/ink.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumora::Ink {

// A sparkle's coverage, rendered once per size and offset within a pixel.
struct FireworksRaster::Mask {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> alpha;
};

namespace {

// Shapes are placed by whole pixels in int; anything farther out than this
// (or not a number) lies off every display and is dropped.
constexpr double farAway = 1e7;

bool onCanvas(QPointF p) { return std::abs(p.x()) < farAway && std::abs(p.y()) < farAway; }

// A tile's 16 KB stay in the first-level cache.
constexpr int tileSize = FireworksRaster::tileSize;
constexpr int phases = 8;     // sparkle positions are rounded to eighths of a pixel

// x · a / 255 on all four premultiplied channels, two at a time, rounded as Qt does.
inline uint32_t byteMul(uint32_t x, uint32_t a)
{
    uint32_t t = (x & 0xff00ff) * a;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return x | t;
}

// Source-over of `colour` at coverage `cover` (0 … 255) onto one pixel.
inline void blend(uint32_t& pixel, uint32_t colour, uint32_t cover)
{
    const uint32_t src = cover >= 255 ? colour : byteMul(colour, cover);
    pixel = src + byteMul(pixel, 255 - (src >> 24));
}

// Source-over of `colour` at full coverage onto n pixels: the bulk of a
// frame's work, so four pixels at a time where SSE2 is there (the same
// rounding as byteMul, lane by lane).
inline void fillRun(uint32_t* pixels, int n, uint32_t colour)
{
    const uint32_t keep = 255 - (colour >> 24);
    if (keep == 0) {
        std::fill(pixels, pixels + n, colour);
        return;
    }
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i factor = _mm_set1_epi16(short(keep));
    const __m128i half = _mm_set1_epi16(0x80);
    const __m128i source = _mm_set1_epi32(int(colour));
    auto scale = [&](__m128i v) {
        v = _mm_mullo_epi16(v, factor);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), half), 8);
    };
    for (; i + 4 <= n; i += 4) {
        auto* at = reinterpret_cast<__m128i*>(pixels + i);
        const __m128i d = _mm_loadu_si128(at);
        const __m128i kept = _mm_packus_epi16(scale(_mm_unpacklo_epi8(d, zero)), scale(_mm_unpackhi_epi8(d, zero)));
        _mm_storeu_si128(at, _mm_add_epi8(kept, source));
    }
#endif
    for (; i < n; ++i) pixels[i] = colour + byteMul(pixels[i], keep);
}

// floor and ceil for values well inside int, cheaper than the library's
// where the processor has no rounding instruction; once per row of a shape.
inline int wholeFloor(double v)
{
    const int i = int(v);
    return i - (v < i);
}

inline int wholeCeil(double v)
{
    const int i = int(v);
    return i + (v > i);
}

inline uint32_t coverage(double c)
{
    if (c <= 0) return 0;
    if (c >= 1) return 255;
    return static_cast<uint32_t>(c * 255 + 0.5);
}

std::shared_ptr<const FireworksRaster::Mask> sparkleMask(double scale, int qx, int qy, int padX, int padY)
{
    static std::mutex mutex;
    // Keyed by the exact scale, which fixes the mask's size too.
    static std::map<std::tuple<double, int, int>, std::shared_ptr<const FireworksRaster::Mask>> cache;
    const auto key = std::make_tuple(scale, qx, qy);
    std::lock_guard lock(mutex);
    if (auto found = cache.find(key); found != cache.end()) return found->second;

    QImage image(2 * padX + 2, 2 * padY + 2, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(padX + double(qx) / phases, padY + double(qy) / phases);
        p.scale(scale, scale);
        p.fillPath(sparklePath(), Qt::white);
    }
    auto mask = std::make_shared<FireworksRaster::Mask>();
    mask->width = image.width();
    mask->height = image.height();
    mask->alpha.resize(size_t(mask->width) * mask->height);
    for (int y = 0; y < mask->height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < mask->width; ++x) mask->alpha[size_t(y) * mask->width + x] = uint8_t(qAlpha(line[x]));
    }
    // The flash grows every frame; start afresh rather than grow without end.
    if (cache.size() >= 512) cache.clear();
    cache.emplace(key, mask);
    return mask;
}

// The share of the pixel centred at (x, y) from a disc's centre that lies in
// the disc of radius r, on a 4 × 4 grid of samples.
double discArea(double x, double y, double r)
{
    constexpr double offsets[4] = {-0.375, -0.125, 0.125, 0.375};
    const double r2 = r * r;
    int inside = 0;
    for (double oy : offsets) {
        const double sy = (y + oy) * (y + oy);
        for (double ox : offsets) inside += (x + ox) * (x + ox) + sy <= r2;
    }
    return inside / 16.0;
}

uint32_t premultiplied(const QColor& colour) { return qPremultiply(colour.rgba()); }

// Helper threads kept for the whole process: a thread started per frame and
// display costs more than the tiles it paints.
class Helpers {
public:
    static Helpers& shared()
    {
        static Helpers helpers;
        return helpers;
    }

    // Runs `work` here and on up to `extra` helpers at once; returns when
    // every run of it has returned. `work` takes its own share of the job
    // and returns when none is left, so helpers that wake late do nothing.
    void run(int extra, const std::function<void()>& work)
    {
        std::lock_guard one(running_);  // one job at a time
        {
            std::lock_guard lock(mutex_);
            while (int(threads_.size()) < extra) threads_.emplace_back([this] { serve(); });
            work_ = &work;
            offered_ = extra;
        }
        wake_.notify_all();
        work();
        std::unique_lock lock(mutex_);
        offered_ = 0;  // a helper not yet awake stays asleep
        done_.wait(lock, [this] { return busy_ == 0; });
        work_ = nullptr;
    }

    ~Helpers()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }

private:
    void serve()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || offered_ > 0; });
            if (stopping_) return;
            --offered_;
            ++busy_;
            const auto* work = work_;
            lock.unlock();
            (*work)();
            lock.lock();
            if (--busy_ == 0) done_.notify_all();
        }
    }

    std::mutex running_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::thread> threads_;
    const std::function<void()>* work_ = nullptr;
    int offered_ = 0;
    int busy_ = 0;
    bool stopping_ = false;
};

}  // namespace

FireworksRaster::FireworksRaster(QImage& target, double scale, QPointF origin, QRect bounds)
    : target_(target),
      // constBits: the painter that owns this image writes into the same
      // buffer, so it must not be detached from under it.
      bits_(const_cast<uchar*>(target.constBits())),
      stride_(target.bytesPerLine()),
      scale_(scale),
      origin_(origin),
      bounds_(bounds & target.rect()),
      columns_((bounds_.width() + tileSize - 1) / tileSize),
      rows_((bounds_.height() + tileSize - 1) / tileSize)
{
    shapes_.reserve(4096);  // a dense frame has about 3500 shapes
}

void FireworksRaster::line(QPointF from, QPointF to, const QColor& colour, double width)
{
    // QPainter strokes nothing for a path of zero length, caps included.
    if (from == to) return;
    const QPointF a = toPixels(from);
    const QPointF b = toPixels(to);
    const double r = width / 2 * scale_;
    if (!onCanvas(a) || !onCanvas(b) || !(r > 0 && r < farAway)) return;
    const double reach = r + 1;
    const QRect box(QPoint(int(std::floor(std::min(a.x(), b.x()) - reach)),
                           int(std::floor(std::min(a.y(), b.y()) - reach))),
                    QPoint(int(std::ceil(std::max(a.x(), b.x()) + reach)),
                           int(std::ceil(std::max(a.y(), b.y()) + reach))));
    Shape s{Shape::capsule, float(a.x()), float(a.y()), float(b.x()), float(b.y()), float(r), premultiplied(colour),
            box & bounds_, {}, 0, 0};
    if ((s.colour >> 24) != 0 && !s.box.isEmpty()) shapes_.push_back(std::move(s));
}

void FireworksRaster::disc(QPointF centre, double radius, const QColor& colour)
{
    const QPointF c = toPixels(centre);
    const double r = radius * scale_;
    if (!onCanvas(c) || !(r > 0 && r < farAway)) return;
    const QRect box(QPoint(int(std::floor(c.x() - r - 1)), int(std::floor(c.y() - r - 1))),
                    QPoint(int(std::ceil(c.x() + r + 1)), int(std::ceil(c.y() + r + 1))));
    Shape s{Shape::round, float(c.x()), float(c.y()), float(c.x()), float(c.y()), float(r), premultiplied(colour),
            box & bounds_, {}, 0, 0};
    if ((s.colour >> 24) != 0 && !s.box.isEmpty()) shapes_.push_back(std::move(s));
}

void FireworksRaster::sparkle(QPointF at, double scale, const QColor& colour)
{
    const double size = scale * scale_;
    const QPointF c = toPixels(at);
    // The flash can be as tall as the display; a mask beyond that is no sparkle.
    if (!(size > 0 && size < 1e4) || !onCanvas(c) || colour.alpha() == 0) return;
    int x = int(std::floor(c.x()));
    int y = int(std::floor(c.y()));
    int qx = int(std::lround((c.x() - x) * phases));
    int qy = int(std::lround((c.y() - y) * phases));
    if (qx == phases) ++x, qx = 0;
    if (qy == phases) ++y, qy = 0;
    // The star reaches 0.79 of its scale sideways and 1 up and down.
    const int padX = int(std::ceil(0.79 * size)) + 2;
    const int padY = int(std::ceil(size)) + 2;
    const QRect box(x - padX, y - padY, 2 * padX + 2, 2 * padY + 2);
    Shape s{Shape::stamp, 0, 0, 0, 0, 0, premultiplied(colour), box & bounds_, {}, x - padX, y - padY};
    if (s.box.isEmpty()) return;
    s.mask = sparkleMask(size, qx, qy, padX, padY);
    shapes_.push_back(std::move(s));
}

void FireworksRaster::paint(const Shape& s, const QRect& clip) const
{
    const QRect area = s.box & clip;
    if (area.isEmpty()) return;
    const int left = area.left();
    const int right = area.right();  // inclusive
    const uint32_t colour = s.colour;

    if (s.kind == Shape::stamp) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            auto* row = reinterpret_cast<uint32_t*>(bits_ + y * stride_);
            const uint8_t* m = s.mask->alpha.data() + size_t(y - s.maskY) * s.mask->width - s.maskX;
            for (int x = left; x <= right; ++x)
                if (const uint8_t c = m[x]) blend(row[x], colour, c);
        }
        return;
    }

    const double r = s.radius;
    const double reach = r + 0.5;  // beyond this distance a pixel centre sees nothing
    const double reach2 = reach * reach;
    // Closer than this a pixel lies wholly inside; a line thinner than a
    // pixel never covers one wholly.
    const double peak = std::min(1.0, 2 * r);
    const double inner = peak >= 1 ? r - 0.5 : -1;
    const double ax = s.ax, ay = s.ay, bx = s.bx, by = s.by;
    const double dx = bx - ax, dy = by - ay;
    const double length2 = dx * dx + dy * dy;
    const bool segment = s.kind == Shape::capsule && length2 > 1e-12;
    // A small disc's rim bends within one pixel, where the distance
    // misjudges the covered area: count it instead.
    const bool smallDisc = !segment && r < 8;

    // Paints pixels x0 … x1 of a row from their distance to the shape, and
    // the run xs … xe, which lies wholly inside, in one flat colour.
    // (Inlined by force: the calls cost as much as the pixels.)
    auto paintRow = [&](uint32_t* row, int x0, int x1, int xs, int xe,
                        const auto& distance) __attribute__((always_inline)) {
        xs = std::max(xs, x0);
        xe = std::min(xe, x1);
        if (xs > xe) xs = x1 + 1, xe = x1;
        for (int x = x0; x < xs; ++x) distance(row, x);
        fillRun(row + xs, xe - xs + 1, colour);
        for (int x = xe + 1; x <= x1; ++x) distance(row, x);
    };

    if (!segment) {
        // A disc, or a line too short to have a direction, about (ax, ay).
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const double qy = y + 0.5 - ay;
            const double qy2 = qy * qy;
            if (qy2 >= reach2) continue;
            // Pixels whose centres lie within reach: the others get nothing.
            const double half = std::sqrt(reach2 - qy2);
            const int x0 = std::max(left, wholeCeil(ax - half - 0.5));
            const int x1 = std::min(right, wholeFloor(ax + half - 0.5));
            int xs = x1 + 1, xe = x1;
            if (inner > 0 && qy2 < inner * inner) {
                const double core = std::sqrt(inner * inner - qy2);
                xs = wholeCeil(ax - core - 0.5 + 1e-9);
                xe = wholeFloor(ax + core - 0.5 - 1e-9);
            }
            auto* row = reinterpret_cast<uint32_t*>(bits_ + y * stride_);
            paintRow(row, x0, x1, xs, xe, [&](uint32_t* row, int x) __attribute__((always_inline)) {
                const double px = x + 0.5 - ax;
                const double d2 = px * px + qy2;
                if (d2 >= reach2) return;
                double c = std::min(reach - std::sqrt(d2), peak);
                if (c < 1 && smallDisc) c = discArea(px, qy, r);
                if (const uint32_t cover = coverage(c)) blend(row[x], colour, cover);
            });
        }
        return;
    }

    // A round-capped line. Along a row both the projection t onto the segment
    // and the signed distance l from its line change linearly with x.
    const double length = std::sqrt(length2);
    const double nx = -dy / length;  // unit normal of the line
    const double ny = dx / length;
    const double tdx = dx / length2;  // change of t per pixel along x
    // The x range (pixel indices) on which a linear f(x) = f0 + slope·x stays
    // within [lo, hi], given 1 / slope (0 for a flat f).
    auto within = [](double f0, double inverse, double lo, double hi) -> std::pair<double, double> {
        if (inverse == 0) {
            if (f0 >= lo && f0 <= hi) return {-farAway, farAway};
            return {1, 0};
        }
        const double a = (lo - f0) * inverse;
        const double b = (hi - f0) * inverse;
        return {std::min(a, b), std::max(a, b)};
    };
    const double perNx = std::abs(nx) > 1e-12 ? 1 / nx : 0;
    const double perTdx = std::abs(tdx) > 1e-12 ? 1 / tdx : 0;
    // Row spans are clamped to the area before they become whole pixels.
    auto clampX = [&](double x) { return std::clamp(x, left - 1.0, right + 1.0); };
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const double qy = y + 0.5 - ay;
        const double t0 = ((0.5 - ax) * dx + qy * dy) / length2;  // at pixel x = 0
        const double l0 = (0.5 - ax) * nx + qy * ny;
        const auto band = within(l0, perNx, -reach, reach);
        // Pixels whose centres lie within reach of the line and its ends.
        const double lo = std::max(std::min(ax, bx) - reach - 0.5, band.first);
        const double hi = std::min(std::max(ax, bx) + reach - 0.5, band.second);
        const int x0 = std::max(left, wholeCeil(clampX(lo)));
        const int x1 = std::min(right, wholeFloor(clampX(hi)));
        if (x0 > x1) continue;
        int xs = x1 + 1, xe = x1;
        if (inner > 0) {
            const auto along = within(t0, perTdx, 0, 1);
            const auto core = within(l0, perNx, -inner, inner);
            xs = wholeCeil(clampX(std::max(along.first, core.first) + 1e-9));
            xe = wholeFloor(clampX(std::min(along.second, core.second) - 1e-9));
        }
        auto* row = reinterpret_cast<uint32_t*>(bits_ + y * stride_);
        paintRow(row, x0, x1, xs, xe, [&](uint32_t* row, int x) __attribute__((always_inline)) {
            const double t = t0 + x * tdx;
            double d;
            if (t >= 0 && t <= 1) {
                d = std::abs(l0 + x * nx);
            } else {
                const double px = x + 0.5 - (t < 0 ? ax : bx);
                const double py = y + 0.5 - (t < 0 ? ay : by);
                const double d2 = px * px + py * py;
                if (d2 >= reach2) return;
                d = std::sqrt(d2);
            }
            if (const uint32_t cover = coverage(std::min(reach - d, peak))) blend(row[x], colour, cover);
        });
    }
}

QRect FireworksRaster::tile(int index) const
{
    return QRect(bounds_.left() + (index % columns_) * tileSize, bounds_.top() + (index / columns_) * tileSize,
                 tileSize, tileSize) &
           bounds_;
}

std::vector<uint8_t> FireworksRaster::flush(int threads, const std::vector<uint8_t>& stale)
{
    const int columns = columns_;
    const int tiles = tileCount();
    std::vector<uint8_t> touched(size_t(tiles), 0);
    const bool clearing = std::find(stale.begin(), stale.end(), 1) != stale.end();
    if (tiles == 0 || (shapes_.empty() && !clearing)) {
        shapes_.clear();
        return touched;
    }

    // Each tile's shapes, in painting order (compressed rows: start[t] … start[t + 1]).
    auto tileRange = [&](const QRect& box) {
        return std::array<int, 4>{(box.left() - bounds_.left()) / tileSize, (box.top() - bounds_.top()) / tileSize,
                                  (box.right() - bounds_.left()) / tileSize, (box.bottom() - bounds_.top()) / tileSize};
    };
    std::vector<int> start(size_t(tiles) + 1, 0);
    for (const Shape& s : shapes_) {
        const auto [c0, r0, c1, r1] = tileRange(s.box);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) ++start[size_t(r * columns + c) + 1];
    }
    for (int t = 0; t < tiles; ++t) {
        touched[size_t(t)] = start[size_t(t) + 1] > 0;
        start[size_t(t) + 1] += start[size_t(t)];
    }
    std::vector<int> order(size_t(start.back()));
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (int i = 0; i < int(shapes_.size()); ++i) {
        const auto [c0, r0, c1, r1] = tileRange(shapes_[size_t(i)].box);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) order[size_t(fill[size_t(r * columns + c)]++)] = i;
    }
    // Only the tiles with work: clearing or shapes.
    std::vector<int> busy;
    for (int t = 0; t < tiles; ++t) {
        if (touched[size_t(t)] || (size_t(t) < stale.size() && stale[size_t(t)])) busy.push_back(t);
    }

    std::atomic<int> next{0};
    const std::function<void()> work = [&] {
        for (int i = next++; i < int(busy.size()); i = next++) {
            const int t = busy[size_t(i)];
            const QRect clip = tile(t);
            if (size_t(t) < stale.size() && stale[size_t(t)]) {
                for (int y = clip.top(); y <= clip.bottom(); ++y)
                    std::fill_n(reinterpret_cast<uint32_t*>(bits_ + y * stride_) + clip.left(), clip.width(), 0u);
            }
            for (int k = start[size_t(t)]; k < start[size_t(t) + 1]; ++k)
                paint(shapes_[size_t(order[size_t(k)])], clip);
        }
    };
    const int extra = std::clamp(threads, 1, 8) - 1;
    if (extra > 0 && busy.size() > 1) {
        Helpers::shared().run(extra, work);
    } else {
        work();
    }
    shapes_.clear();
    return touched;
}

}  // namespace lumora::Ink
