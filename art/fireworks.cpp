/*
 * Paints a fireworks show at a given time, either through QPainter or straight into an image's
 * pixels. paintShow() works out the shapes and their order once, and hands them to a canvas:
 * PainterCanvas draws each at once, while RasterCanvas queues them in a FireworksRaster until
 * flush(). fireworks() tries the raster way first and falls back to the painter. FireworksCanvas
 * always rasterises, and keeps its image and the list of touched tiles from one frame to the next
 * so that it can report what changed.
 */
#include "art/fireworks.h"

#include "art/fireworks_paint.h"
#include "art/ink.h"
#include "core/dice.h"
#include "raster/fireworks_raster.h"

#include <QPaintEngine>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>

namespace lumora::Ink {
namespace {

constexpr int particles = 158;
constexpr double rocketTime = 0.7;   // seconds of climb before a burst
constexpr double burstTime = 1.94;  // seconds a burst lasts

QColor tintColour(int tint)
{
    switch (tint) {
    case 1: return rgb(255, 97, 83);
    case 2: return rgb(124, 226, 202);
    case 3: return rgb(255, 173, 122);
    default: return honey();
    }
}

// Walks the frame's shapes in painting order and hands them to `canvas`,
// which offers line, disc, sparkle, and begin/end of a burst's placing.
template <typename Canvas>
void paintShow(Canvas& canvas, const Fireworks& show, double time, QSizeF size, bool reduced)
{
    // Targets are fractions of the frame, radii fractions of its shorter side: on 1440 × 900
    // points a radius of 0.2 is 180 points.
    const double W = size.width();
    const double H = size.height();
    const double M = std::min(W, H);
    for (const Shell& shell : show.shells) {
        const double x = shell.target.x * W;
        const double y0 = shell.target.y * H;
        const double R = shell.radius * M;
        const QColor colour = tintColour(shell.tint);
        // Seconds since the burst, negative while the rocket still climbs.
        const double u = time - shell.time;

        if (!reduced && u > -rocketTime && u < 0) {
            // q runs from -1 at launch to 0 at the burst. At -0.5, q * q is 0.25, so half the time
            // has covered three quarters of the climb.
            const double q = u / rocketTime;
            // The head starts at the bottom edge and slows towards the burst point.
            const double head = y0 + (H - y0) * q * q;
            // The trail shrinks with q, from 130 points to nothing, and is cut off at the bottom
            // edge.
            const double tail = std::min(head + 130 * std::abs(q), H);
            canvas.line(QPointF(x, head), QPointF(x, tail), withAlpha(colour, 0.44), 2.2);
            canvas.sparkle(QPointF(x, head), 8, ivory());
        }
        if (!(u >= 0 && u < burstTime)) continue;

        // Full strength until about 0.83 s before the end, then a straight fade: 0.5 s before the
        // end alpha is 0.6.
        double alpha = std::min((burstTime - u) * 1.2, 1.0);
        double phase = u;
        if (reduced) {
            // Fades in over the first half second, since the still picture has no growth to open
            // with.
            alpha = std::min(2 * u, alpha);
            phase = 0.85;  // a still picture of the burst at 0.85 s
        }
        // Sparks shoot out fast and then slow down: 55 % of the way at 0.24 s, 94 % at 0.85 s.
        const double working = R * (1 - std::exp(-3.3 * phase));
        const double drop = reduced ? 0 : 0.17 * R * phase * phase;
        // Added to v below, this moves a streak's inner end outwards as the burst ages, until it
        // stops at 0.23 after about 1.44 s.
        const double s = std::min(0.16 * phase, 0.23);

        // From here to end() positions are relative to the burst point. The rocket above is placed
        // in the frame itself.
        canvas.begin(x, y0, alpha);
        // The opening flash shrinks from 0.264 R to nothing in 0.24 s.
        if (!reduced && u < 0.24) canvas.sparkle(QPointF(0, 0), (0.24 - u) * R * 1.1, ivory());
        // Seeded afresh every frame, so that a spark keeps its values from frame to frame. How
        // many values a spark draws may depend on k but not on time, or all later sparks would
        // jump.
        Dice dice(shell.seed);
        for (int k = 0; k < particles; ++k) {
            const double theta = k * 2.39996;  // the golden angle: even spread, no rings
            // The test for 3 comes first: k = 5 gets 0.31, but k = 15 gets 0.56.
            const double d = k % 3 == 0 ? 0.56 : k % 5 == 0 ? 0.31 : 1;
            const double f = dice.value(0.74, 1.06);
            const double v = dice.value(0.46, 0.72);
            const QColor& ink = (k % 4 == 0 || d < 0.5) ? ivory() : colour;
            const double P = d * f * working;
            const double c = std::cos(theta);
            const double n = std::sin(theta);
            const QPointF E(c * P, n * P + drop);
            // The inner end falls only 0.72 as far as the tip, so streaks bend downwards as they
            // age.
            const QPointF S((v + s) * c * P, (v + s) * n * P + 0.72 * drop);

            // A wide, faint glow, painted before the thin bright line so that it lies beneath it.
            canvas.line(S, E, withAlpha(ink, 0.12), 5.7);
            if (k % 2 == 0) {
                // Twinkles between 0.14 and 0.56. Theta shifts each spark's rhythm so that they
                // don't all blink together, and a fixed phase holds them still.
                const double t = 0.35 + 0.21 * std::sin(theta + 12 * phase);
                canvas.disc(S, 1.5, withAlpha(ink, t));
                canvas.disc(E, 6, withAlpha(ink, 0.42 * t));
            }
            canvas.line(S, E, withAlpha(ink, 0.82), 1.4);
            if (k % 5 != 0) {
                canvas.disc(E, dice.value(1.2, 2.3), ink);
            } else {
                canvas.sparkle(E, 5.9, ink);
            }
            if (k % 3 == 0) canvas.disc(QPointF(0.44 * c * P, 0.44 * n * P + 0.7 * drop), 1.4, ivory());
        }
        canvas.end();
    }
}

// Every shape through QPainter and the shared drawing rules.
class PainterCanvas {
public:
    explicit PainterCanvas(QPainter& p) : p_(p) {}

    void begin(double x, double y, double alpha)
    {
        // An optional, so that end() can drop the placing while the canvas lives on for the next
        // shell.
        placed_.emplace(p_, x, y);
        setAlpha(p_, alpha);
    }
    void end() { placed_.reset(); }

    void line(QPointF from, QPointF to, const QColor& colour, double width)
    {
        QPainterPath path;
        path.moveTo(from);
        path.lineTo(to);
        stroke(p_, path, colour, width);
    }
    void disc(QPointF centre, double radius, const QColor& colour)
    {
        QPainterPath path;
        path.addEllipse(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius));
        p_.fillPath(path, colour);
    }
    // The Ink:: is needed: inside the class, plain `sparkle` would find this method instead of the
    // shared one.
    void sparkle(QPointF at, double scale, const QColor& colour) { Ink::sparkle(p_, at.x(), at.y(), scale, colour); }

private:
    QPainter& p_;
    std::optional<Placed> placed_;
};

// Shapes moved into the burst's placing and faded by its alpha, then handed
// to the rasteriser in pixels.
class RasterCanvas {
public:
    RasterCanvas(FireworksRaster& raster, double opacity) : raster_(raster), opacity_(opacity), alpha_(opacity) {}

    void begin(double x, double y, double alpha)
    {
        origin_ = QPointF(x, y);
        // Combined with the painter's own opacity: a burst at 0.5 under an opacity of 0.8 draws at
        // 0.4.
        alpha_ = alpha < 1 ? std::max(alpha, 0.0) * opacity_ : opacity_;
    }
    void end()
    {
        origin_ = QPointF();
        alpha_ = opacity_;
    }

    void line(QPointF from, QPointF to, const QColor& colour, double width)
    {
        raster_.line(from + origin_, to + origin_, faded(colour), width);
    }
    void disc(QPointF centre, double radius, const QColor& colour)
    {
        raster_.disc(centre + origin_, radius, faded(colour));
    }
    void sparkle(QPointF at, double scale, const QColor& colour)
    {
        raster_.sparkle(at + origin_, scale, faded(colour));
    }

private:
    QColor faded(const QColor& colour) const
    {
        // The fade goes into each shape's own colour, so a 0.82 line in a burst at 0.5 is drawn at
        // 0.41.
        return alpha_ < 1 ? withAlpha(colour, colour.alphaF() * alpha_) : colour;
    }

    FireworksRaster& raster_;
    double opacity_;
    double alpha_;
    QPointF origin_;
};

}  // namespace

void fireworksPlain(QPainter& p, const Fireworks& show, double time, QSizeF size, bool reduced)
{
    PainterCanvas canvas(p);
    paintShow(canvas, show, time, size, reduced);
}

bool fireworksRaster(QPainter& p, const Fireworks& show, double time, QSizeF size, bool reduced, int threads,
                     FireworksRaster::Lanes lanes)
{
    QPaintDevice* device = p.device();
    QPaintEngine* engine = p.paintEngine();
    // Every check comes before the first shape, so a false return leaves the image untouched. This
    // one also makes the cast to QImage below valid.
    if (!device || !engine || device->devType() != QInternal::Image || engine->type() != QPaintEngine::Raster)
        return false;
    auto* image = static_cast<QImage*>(device);
    if (image->format() != QImage::Format_ARGB32_Premultiplied && image->format() != QImage::Format_RGB32)
        return false;
    if (p.compositionMode() != QPainter::CompositionMode_SourceOver || p.hasClipping()) return false;
    const QTransform t = p.deviceTransform();
    // Turned, sheared, mirrored or unevenly scaled painters are refused, because the rasteriser
    // knows a single scale for positions, radii and line widths.
    if (t.type() > QTransform::TxScale || t.m11() <= 0 || t.m11() != t.m22()) return false;
    // The engine can hold a system clip that hasClipping() does not report.
    if (!engine->systemClip().isEmpty()) return false;

    FireworksRaster raster(*image, t.m11(), QPointF(t.dx(), t.dy()), image->rect());
    raster.setLanes(lanes);
    RasterCanvas canvas(raster, p.opacity());
    paintShow(canvas, show, time, size, reduced);
    // The shapes have only been queued so far; this writes the pixels.
    raster.flush(threads);
    return true;
}

namespace {

// Two threads halve a dense frame; more rarely pay for waking at these sizes.
int defaultThreads()
{
    // hardware_concurrency() may return 0 when the count is unknown; the clamp makes that 1.
    static const int threads = std::clamp(int(std::thread::hardware_concurrency()), 1, 2);
    return threads;
}

}  // namespace

void fireworks(QPainter& p, const Fireworks& show, double time, QSizeF size, bool reduced)
{
    if (!fireworksRaster(p, show, time, size, reduced, defaultThreads())) fireworksPlain(p, show, time, size, reduced);
}

FireworksCanvas::FireworksCanvas(QSizeF size, double scale)
    : size_(size),
      image_(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale)),
             QImage::Format_ARGB32_Premultiplied)
{
    image_.setDevicePixelRatio(scale);
    // A new QImage holds undefined pixels, and the first paint() clears no tiles.
    image_.fill(Qt::transparent);
}

QRegion FireworksCanvas::paint(const Fireworks& show, double time, bool reduced)
{
    return paint(show, time, reduced, defaultThreads());
}

QRegion FireworksCanvas::paint(const Fireworks& show, double time, bool reduced, int threads)
{
    const double scale = image_.devicePixelRatio();
    FireworksRaster raster(image_, scale, QPointF(0, 0), image_.rect());
    RasterCanvas canvas(raster, 1);
    paintShow(canvas, show, time, size_, reduced);
    // Clears the tiles the last frame touched, paints this one, and returns the tiles it touched.
    // On the first frame touched_ is empty.
    std::vector<uint8_t> touched = raster.flush(threads, touched_);

    // Runs of changed tiles, row by row: few rectangles for the region.
    QRegion changed;
    const int columns = (image_.width() + FireworksRaster::tileSize - 1) / FireworksRaster::tileSize;
    // A tile that a burst has just left counts too, since its cleared pixels must also reach the
    // screen.
    const auto dirty = [&](int t) { return touched[size_t(t)] || (size_t(t) < touched_.size() && touched_[size_t(t)]); };
    for (int t = 0; t < raster.tileCount();) {
        if (!dirty(t)) {
            ++t;
            continue;
        }
        QRect run = raster.tile(t);
        // Stops at the end of a tile row: joining tiles across rows would make a rectangle that
        // takes in unchanged ones.
        for (++t; t % columns != 0 && dirty(t); ++t) run |= raster.tile(t);
        changed += run;
    }
    // Only now, because dirty() reads the last frame's list until the loop is done.
    touched_ = std::move(touched);
    return changed;
}

}  // namespace lumora::Ink
