#include "raster/fireworks_raster.h"

#include "raster/sparkle.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumora {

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

constexpr int tileSize = FireworksRaster::tileSize;
// The canvas is painted in blocks whose 32 KB stay in the first-level cache.
constexpr int blockWidth = 256;
constexpr int blockHeight = 32;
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

#if defined(__SSE2__)
// x · f / 255 in each 16-bit lane, rounded as byteMul.
inline __m128i byteMul16(__m128i x, __m128i f)
{
    const __m128i t = _mm_mullo_epi16(x, f);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), _mm_set1_epi16(0x80)), 8);
}

// Source-over of a colour (`source`: its bytes widened to 16 bits, twice)
// onto four pixels at the coverages in the bytes of `four`, lowest first:
// blend() lane by lane. A coverage of 0 leaves a pixel as it was, and 255
// paints the colour whole, in both.
__attribute__((always_inline)) inline __m128i blendLanes(__m128i d, uint32_t four, __m128i source)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i c = _mm_cvtsi32_si128(int(four));
    c = _mm_unpacklo_epi8(c, c);
    c = _mm_unpacklo_epi16(c, c);  // each coverage in its pixel's four bytes
    const __m128i srcLo = byteMul16(source, _mm_unpacklo_epi8(c, zero));
    const __m128i srcHi = byteMul16(source, _mm_unpackhi_epi8(c, zero));
    auto keep = [](__m128i src) {
        return _mm_sub_epi16(_mm_set1_epi16(255), _mm_shufflehi_epi16(_mm_shufflelo_epi16(src, 0xff), 0xff));
    };
    const __m128i lo = _mm_add_epi16(srcLo, byteMul16(_mm_unpacklo_epi8(d, zero), keep(srcLo)));
    const __m128i hi = _mm_add_epi16(srcHi, byteMul16(_mm_unpackhi_epi8(d, zero), keep(srcHi)));
    return _mm_packus_epi16(lo, hi);
}

__attribute__((always_inline)) inline void blendFour(uint32_t* pixels, uint32_t four, __m128i source)
{
    auto* at = reinterpret_cast<__m128i*>(pixels);
    _mm_storeu_si128(at, blendLanes(_mm_loadu_si128(at), four, source));
}
#endif

// Source-over of `colour` at full coverage onto n pixels: the bulk of a
// frame's work, so four pixels at a time when `vector`, with the same
// rounding as byteMul lane by lane.
inline void fillRun(uint32_t* pixels, int n, uint32_t colour, bool vector)
{
    const uint32_t keep = 255 - (colour >> 24);
    if (keep == 0) {
        std::fill(pixels, pixels + n, colour);
        return;
    }
    int i = 0;
#if defined(__SSE2__)
    if (vector && n >= 4) {
        // The last four overlap the ones before them when n is not a
        // multiple of four: blended from the pixels as they were, and stored
        // last, they come out the same either way.
        const __m128i lastBefore = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + n - 4));
        const __m128i zero = _mm_setzero_si128();
        const __m128i factor = _mm_set1_epi16(short(keep));
        const __m128i packed = _mm_set1_epi32(int(colour));
        auto over = [&](__m128i d) {
            return _mm_add_epi8(_mm_packus_epi16(byteMul16(_mm_unpacklo_epi8(d, zero), factor),
                                                 byteMul16(_mm_unpackhi_epi8(d, zero), factor)),
                                packed);
        };
        for (; i + 4 <= n; i += 4) {
            auto* at = reinterpret_cast<__m128i*>(pixels + i);
            _mm_storeu_si128(at, over(_mm_loadu_si128(at)));
        }
        if (i < n) _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + n - 4), over(lastBefore));
        return;
    }
#else
    (void)vector;
#endif
    for (; i < n; ++i) pixels[i] = colour + byteMul(pixels[i], keep);
}

// A shape's edge pixels, scattered over its rows, each at its own
// coverage: blended four at a time when enough have been gathered, and the
// rest when the shape is done. A shape touches each pixel once, so the
// order among its own pixels does not matter.
class EdgeBatch {
public:
    EdgeBatch(uint32_t colour, bool vector) : colour_(colour)
    {
#if defined(__SSE2__)
        vector_ = vector;
        source_ = _mm_unpacklo_epi8(_mm_set1_epi32(int(colour)), _mm_setzero_si128());
#else
        (void)vector;
#endif
    }
    ~EdgeBatch() { flush(); }

    __attribute__((always_inline)) void add(uint32_t* pixel, uint32_t cover)
    {
        if (cover == 0) return;
        if (!vector_) {
            blend(*pixel, colour_, cover);
            return;
        }
        at_[count_] = pixel;
        cover_[count_] = uint8_t(cover);
        if (++count_ == capacity) flush();
    }

    void flush()
    {
#if defined(__SSE2__)
        uint32_t spare[4];  // where the missing lanes of a last four go
        for (int i = count_; i % 4 != 0; ++i) {
            at_[i] = spare + i % 4;
            *at_[i] = 0;
            cover_[i] = 0;
        }
        for (int i = 0; i < count_; i += 4) {
            uint32_t four;
            std::memcpy(&four, cover_ + i, 4);
            uint32_t** at = at_ + i;
            const __m128i out =
                blendLanes(_mm_setr_epi32(int(*at[0]), int(*at[1]), int(*at[2]), int(*at[3])), four, source_);
            *at[0] = uint32_t(_mm_cvtsi128_si32(out));
            *at[1] = uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(out, 1)));
            *at[2] = uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(out, 2)));
            *at[3] = uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(out, 3)));
        }
#endif
        count_ = 0;
    }

private:
    static constexpr int capacity = 64;
    uint32_t colour_;
    bool vector_ = false;
#if defined(__SSE2__)
    __m128i source_;
#endif
    int count_ = 0;
    uint32_t* at_[capacity + 3];
    uint8_t cover_[capacity + 3];
};

// Source-over of `colour` onto n pixels, each at its own coverage (0 …
// 255), four at a time when `vector`. The `room` pixels after the last are
// this thread's too: a last group of four may reach into them, leaving them
// as they were.
__attribute__((always_inline)) inline void blendRun(uint32_t* pixels, const uint8_t* covers, int n, uint32_t colour,
                                                    bool vector, int room)
{
    int i = 0;
#if defined(__SSE2__)
    if (vector) {
        const __m128i source = _mm_unpacklo_epi8(_mm_set1_epi32(int(colour)), _mm_setzero_si128());
        for (; i + 4 <= n; i += 4) {
            uint32_t four;
            std::memcpy(&four, covers + i, 4);
            if (four != 0) blendFour(pixels + i, four, source);
        }
        if (i < n && n - i + room >= 4) {
            uint8_t last[4] = {0, 0, 0, 0};
            std::memcpy(last, covers + i, size_t(n - i));
            uint32_t four;
            std::memcpy(&four, last, 4);
            blendFour(pixels + i, four, source);
            return;
        }
    }
#else
    (void)vector;
    (void)room;
#endif
    for (; i < n; ++i)
        if (covers[i]) blend(pixels[i], colour, covers[i]);
}

// floor and ceil for values well inside int, cheaper than the library's
// where the processor has no rounding instruction; once per row of a shape.
// Adding and taking away 1.5 · 2^52 rounds to the nearest whole number,
// exactly, without a trip through the integer unit.
constexpr double roundingShift = 6755399441055744.0;

inline int wholeFloor(double v)
{
    const double nearest = (v + roundingShift) - roundingShift;
    return int(nearest) - (nearest > v);
}

inline int wholeCeil(double v)
{
    const double nearest = (v + roundingShift) - roundingShift;
    return int(nearest) + (nearest < v);
}

// 0 below 0, 255 from 1 up, rounded between; without branches, which the
// rims of shapes would mispredict.
inline uint32_t coverage(double c)
{
    return static_cast<uint32_t>(std::min(std::max(c, 0.0), 1.0) * 255 + 0.5);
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
// the disc of radius r, on a 4 × 4 grid of samples; a row of four samples in
// two pairs of lanes when `vector`, with the same sums.
double discArea(double x, double y, double r, bool vector)
{
    constexpr double offsets[4] = {-0.375, -0.125, 0.125, 0.375};
    const double r2 = r * r;
#if defined(__SSE2__)
    if (vector) {
        const __m128d left = _mm_add_pd(_mm_set1_pd(x), _mm_setr_pd(offsets[0], offsets[1]));
        const __m128d right = _mm_add_pd(_mm_set1_pd(x), _mm_setr_pd(offsets[2], offsets[3]));
        const __m128d leftSquared = _mm_mul_pd(left, left);
        const __m128d rightSquared = _mm_mul_pd(right, right);
        const __m128d limit = _mm_set1_pd(r2);
        const __m128d one = _mm_set1_pd(1);
        __m128d inside = _mm_setzero_pd();
        for (double oy : offsets) {
            const __m128d sy = _mm_set1_pd((y + oy) * (y + oy));
            inside = _mm_add_pd(inside, _mm_and_pd(_mm_cmple_pd(_mm_add_pd(leftSquared, sy), limit), one));
            inside = _mm_add_pd(inside, _mm_and_pd(_mm_cmple_pd(_mm_add_pd(rightSquared, sy), limit), one));
        }
        return (_mm_cvtsd_f64(inside) + _mm_cvtsd_f64(_mm_unpackhi_pd(inside, inside))) / 16.0;
    }
#else
    (void)vector;
#endif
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
    const bool vector = lanes_ == Lanes::vector;
    const int room = clip.right() - right;  // pixels of this block right of the shape

    if (s.kind == Shape::stamp) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            auto* row = reinterpret_cast<uint32_t*>(bits_ + y * stride_);
            const uint8_t* m = s.mask->alpha.data() + size_t(y - s.maskY) * s.mask->width - s.maskX;
            blendRun(row + left, m + left, right - left + 1, colour, vector, room);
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

    EdgeBatch edges(colour, vector);
    // Paints pixels x0 … x1 of a row at the coverage `cover` gives each
    // from its distance to the shape, and the run xs … xe, which lies
    // wholly inside, in one flat colour. (Inlined by force: the calls cost
    // as much as the pixels.) An edge is one to three pixels wide on most
    // rows, too few to fill lanes: its pixels go to the batch.
    auto paintRow = [&](uint32_t* row, int x0, int x1, int xs, int xe, const auto& cover)
                        __attribute__((always_inline)) {
        xs = std::max(xs, x0);
        xe = std::min(xe, x1);
        if (xs > xe) xs = x1 + 1, xe = x1;
        for (int x = x0; x < xs; ++x) edges.add(row + x, cover(x));
        fillRun(row + xs, xe - xs + 1, colour, vector);
        for (int x = xe + 1; x <= x1; ++x) edges.add(row + x, cover(x));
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
            paintRow(row, x0, x1, xs, xe, [&](int x) __attribute__((always_inline)) -> uint32_t {
                const double px = x + 0.5 - ax;
                const double d2 = px * px + qy2;
                if (d2 >= reach2) return 0;
                double c = std::min(reach - std::sqrt(d2), peak);
                if (c < 1 && smallDisc) c = discArea(px, qy, r, vector);
                return coverage(c);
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
        const auto along = within(t0, perTdx, 0, 1);
        int xs = x1 + 1, xe = x1;
        if (inner > 0) {
            const auto core = within(l0, perNx, -inner, inner);
            xs = wholeCeil(clampX(std::max(along.first, core.first) + 1e-9));
            xe = wholeFloor(clampX(std::min(along.second, core.second) - 1e-9));
        }
        auto* row = reinterpret_cast<uint32_t*>(bits_ + y * stride_);
        // Most rows of a streak lie beside its segment, clear of both ends
        // (by a margin that rounding cannot cross): no end to look for there.
        if (perTdx != 0 && along.first + 1e-9 <= x0 && along.second - 1e-9 >= x1) {
            paintRow(row, x0, x1, xs, xe, [&](int x) __attribute__((always_inline)) -> uint32_t {
                return coverage(std::min(reach - std::abs(l0 + x * nx), peak));
            });
            continue;
        }
        paintRow(row, x0, x1, xs, xe, [&](int x) __attribute__((always_inline)) -> uint32_t {
            const double t = t0 + x * tdx;
            double d;
            if (t >= 0 && t <= 1) {
                d = std::abs(l0 + x * nx);
            } else {
                const double px = x + 0.5 - (t < 0 ? ax : bx);
                const double py = y + 0.5 - (t < 0 ? ay : by);
                const double d2 = px * px + py * py;
                if (d2 >= reach2) return 0;
                d = std::sqrt(d2);
            }
            return coverage(std::min(reach - d, peak));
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
    const int tiles = tileCount();
    std::vector<uint8_t> touched(size_t(tiles), 0);
    auto isStale = [&](int t) { return size_t(t) < stale.size() && stale[size_t(t)]; };
    const bool clearing = std::find(stale.begin(), stale.end(), 1) != stale.end();
    if (tiles == 0 || (shapes_.empty() && !clearing)) {
        shapes_.clear();
        return touched;
    }

    // The shapes are painted in blocks wider and lower than the tiles: a
    // shape's rows are set up once per block they cross, and most shapes
    // are short streaks, so fewer blocks across means fewer set-ups, for
    // the same pixels in the cache.
    const int blockColumns = (bounds_.width() + blockWidth - 1) / blockWidth;
    const int blockRows = (bounds_.height() + blockHeight - 1) / blockHeight;
    const int blocks = blockColumns * blockRows;
    auto block = [&](int index) {
        return QRect(bounds_.left() + (index % blockColumns) * blockWidth,
                     bounds_.top() + (index / blockColumns) * blockHeight, blockWidth, blockHeight) &
               bounds_;
    };

    // Each block's shapes, in painting order (compressed rows: start[b] … start[b + 1]).
    auto range = [&](const QRect& box, int w, int h) {
        return std::array<int, 4>{(box.left() - bounds_.left()) / w, (box.top() - bounds_.top()) / h,
                                  (box.right() - bounds_.left()) / w, (box.bottom() - bounds_.top()) / h};
    };
    std::vector<int> start(size_t(blocks) + 1, 0);
    for (const Shape& s : shapes_) {
        const auto [c0, r0, c1, r1] = range(s.box, blockWidth, blockHeight);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) ++start[size_t(r * blockColumns + c) + 1];
        const auto [t0, u0, t1, u1] = range(s.box, tileSize, tileSize);
        for (int u = u0; u <= u1; ++u)
            for (int t = t0; t <= t1; ++t) touched[size_t(u * columns_ + t)] = 1;
    }
    for (int b = 0; b < blocks; ++b) start[size_t(b) + 1] += start[size_t(b)];
    std::vector<int> order(size_t(start.back()));
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (int i = 0; i < int(shapes_.size()); ++i) {
        const auto [c0, r0, c1, r1] = range(shapes_[size_t(i)].box, blockWidth, blockHeight);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) order[size_t(fill[size_t(r * blockColumns + c)]++)] = i;
    }
    // Only the blocks with work: shapes, or a stale tile to clear.
    std::vector<int> busy;
    for (int b = 0; b < blocks; ++b) {
        bool work = start[size_t(b) + 1] > start[size_t(b)];
        const auto [t0, u0, t1, u1] = range(block(b), tileSize, tileSize);
        for (int u = u0; u <= u1 && !work; ++u)
            for (int t = t0; t <= t1 && !work; ++t) work = isStale(u * columns_ + t);
        if (work) busy.push_back(b);
    }

    std::atomic<int> next{0};
    const std::function<void()> work = [&] {
        for (int i = next++; i < int(busy.size()); i = next++) {
            const int b = busy[size_t(i)];
            const QRect clip = block(b);
            // The stale tiles' share of this block is cleared first,
            // whether or not anything lands on it now.
            const auto [t0, u0, t1, u1] = range(clip, tileSize, tileSize);
            for (int u = u0; u <= u1; ++u) {
                for (int t = t0; t <= t1; ++t) {
                    if (!isStale(u * columns_ + t)) continue;
                    const QRect part = tile(u * columns_ + t) & clip;
                    for (int y = part.top(); y <= part.bottom(); ++y)
                        std::memset(bits_ + y * stride_ + part.left() * 4, 0, size_t(part.width()) * 4);
                }
            }
            for (int k = start[size_t(b)]; k < start[size_t(b) + 1]; ++k)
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

}  // namespace lumora
