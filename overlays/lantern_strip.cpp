#include "overlays/lantern_strip.h"

#include "overlays/presentation_policy.h"
#include "platform/overlay_surface.h"

#include "art/ink.h"

#include <QPaintEvent>
#include <QWindow>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <tuple>

namespace lumora {

namespace {

// A frame holds the 84 × 98 point lantern picture turned by up to the swing's
// amplitude about its hanging point: 51 points to each side, 4 above and
// 102 below (points, from the hanging point).
constexpr double kFrameLeft = 51;
constexpr double kFrameTop = 4;
constexpr double kFrameWidth = 102;
constexpr double kFrameHeight = 106;
constexpr QSizeF kPicture(84, 98);

// One clock for the strips of every display, running while any strip
// swings: the program then wakes once a step, not once per strip (each
// wake-up of the event loop costs more here than a step's requests).
class SwingClock {
public:
    static QMetaObject::Connection join(LanternStrip* strip, void (LanternStrip::*tick)())
    {
        QTimer& timer = instance();
        const auto connection = QObject::connect(&timer, &QTimer::timeout, strip, tick);
        ++members();
        if (!timer.isActive()) timer.start();
        return connection;
    }
    static void leave(QMetaObject::Connection& connection)
    {
        if (!connection) return;
        QObject::disconnect(connection);
        connection = {};
        if (--members() == 0) instance().stop();
    }

private:
    static QTimer& instance()
    {
        // Made on first use, on the thread of the strips, and kept.
        static QTimer* timer = [] {
            auto* t = new QTimer;
            t->setTimerType(Qt::CoarseTimer);
            t->setInterval(LanternStrip::kStepMs);
            return t;
        }();
        return *timer;
    }
    static int& members()
    {
        static int count = 0;
        return count;
    }
};

}  // namespace

struct LanternStrip::Turned {
    std::vector<QImage> frames;
    std::vector<QRect> inks;  // what each frame paints, frame pixels
    QRect ink;                // what any of them paints
};

// Each figure drawn once, upright, then only turned. Strips at the same
// scale share the frames (two displays alike, a strip hung anew): at 2×
// one figure's are nearly 6 MB.
std::shared_ptr<const LanternStrip::Turned> LanternStrip::turned(double figureScale, qreal scale, int count)
{
    // Main thread only, like every strip.
    static std::map<std::tuple<double, qreal, int>, std::weak_ptr<const Turned>> made;
    std::erase_if(made, [](const auto& entry) { return entry.second.expired(); });
    std::weak_ptr<const Turned>& known = made[{figureScale, scale, count}];
    if (auto figure = known.lock()) return figure;

    const int hangX = int(std::lround(kFrameLeft * scale));
    const int hangY = int(std::lround(kFrameTop * scale));
    const QSize framePixels(int(std::ceil(kFrameWidth * scale)), int(std::ceil(kFrameHeight * scale)));
    const QImage picture = Ink::bitmap(kPicture, scale, [&](QPainter& p) {
        Ink::lantern(p, kPicture.width() / 2, 0, figureScale, 0);
    });
    auto figure = std::make_shared<Turned>();
    figure->frames.reserve(size_t(count));
    for (int k = 0; k < count; ++k) {
        const double angle = -kSwing + 2 * kSwing * k / (count - 1);
        QImage frame(framePixels, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::transparent);
        frame.setDevicePixelRatio(scale);
        QPainter p(&frame);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        p.translate(hangX / scale, hangY / scale);
        p.rotate(angle * 180 / std::numbers::pi);
        p.drawImage(QPointF(-kPicture.width() / 2, 0), picture);
        p.end();
        figure->inks.push_back(Ink::inkBounds(frame));
        figure->ink |= figure->inks.back();
        figure->frames.push_back(std::move(frame));
    }
    known = figure;
    return figure;
}

LanternStrip::LanternStrip(QSize size, bool reduced, qreal scale, ServerPictures* pictures, QWidget* parent)
    : QWidget(parent), reduced_(reduced), scale_(scale > 0 ? scale : 1), frames_(framesAt(scale_)),
      anchors_(Ink::anchors(size.width())),
      pictures_(pictures), fullRepaint_(fullRepaintAsked()), grid_(std::max(PictureStage::grid(scale_), 1))
{
    resize(size);
    setAttribute(Qt::WA_TransparentForMouseEvents);

    cord_ = Ink::bitmap(QSizeF(size), scale_, [&](QPainter& p) { Ink::drawString(p, size.width()); });

    const int hangX = int(std::lround(kFrameLeft * scale_));
    const int hangY = int(std::lround(kFrameTop * scale_));
    for (const LanternAnchor& anchor : anchors_) {
        Lantern lantern;
        lantern.anchor = anchor;
        auto known = std::find(figureScales_.begin(), figureScales_.end(), anchor.scale);
        lantern.figure = size_t(known - figureScales_.begin());
        if (known == figureScales_.end()) figureScales_.push_back(anchor.scale);
        // Whole device pixels, so every frame is copied without resampling,
        // on the grid, so that the compositor can place it unscaled.
        const auto onGrid = [&](double pixels) { return grid_ * int(std::lround(pixels / grid_)); };
        lantern.origin = QPoint(onGrid(anchor.point.x() * scale_ - hangX), onGrid(anchor.point.y() * scale_ - hangY));
        for (int j = 0; j < kSamples; ++j) {
            lantern.samples[size_t(j)] = kSwing * std::sin(2 * std::numbers::pi * j / (kSamples - 1) + anchor.phase);
        }
        lanterns_.push_back(lantern);
    }

    for (double figureScale : figureScales_) figures_.push_back(turned(figureScale, scale_, frames_));
    changes_.resize(figures_.size());
    for (const auto& figure : figures_) {
        const QRect& ink = figure->ink;
        const auto down = [&](int v) { return grid_ * int(std::floor(double(v) / grid_)); };
        const auto up = [&](int v) { return grid_ * int(std::ceil(double(v) / grid_)); };
        spriteBoxes_.push_back(QRect(QPoint(down(ink.left()), down(ink.top())),
                                     QPoint(up(ink.right() + 1) - 1, up(ink.bottom() + 1) - 1)));
    }

    // Repaints cover only what some frame of the figure paints: a small
    // lantern fills a third of its frame, and every pixel costs on each swing step.
    for (Lantern& lantern : lanterns_) {
        const QRect pixels = figures_[lantern.figure]->ink.translated(lantern.origin);
        const int left = int(std::floor(pixels.left() / scale_));
        const int top = int(std::floor(pixels.top() / scale_));
        const int right = int(std::ceil((pixels.right() + 1) / scale_));
        const int bottom = int(std::ceil((pixels.bottom() + 1) / scale_));
        lantern.box = QRect(left, top, right - left, bottom - top);
    }

    shown_.assign(lanterns_.size(), frames_ / 2);
    clock_.start();
    if (!reduced_) {
        for (size_t i = 0; i < lanterns_.size(); ++i) shown_[i] = frameFor(swingAngle(i, 0));
        tick_ = SwingClock::join(this, &LanternStrip::tick);
    }
    wanted_ = shown_;
}

LanternStrip::~LanternStrip()
{
    SwingClock::leave(tick_);
}

int LanternStrip::framesAt(qreal scale)
{
    // The tassel's tip travels about 17 points over the swing; odd, so that
    // one frame hangs upright.
    const int frames = int(std::lround(8 * scale)) * 2 + 1;
    return std::clamp(frames, 9, kFrames);
}

double LanternStrip::swingAngle(size_t i, double t) const
{
    const Lantern& lantern = lanterns_.at(i);
    const double period = lantern.anchor.period;
    double turn = std::fmod(t, period) / period;
    if (turn < 0) turn += 1;
    const double u = turn * (kSamples - 1);
    const int j = std::clamp(int(u), 0, kSamples - 2);
    const double a = lantern.samples[size_t(j)];
    const double b = lantern.samples[size_t(j + 1)];
    return a + (b - a) * (u - j);
}

int LanternStrip::frameFor(double angle) const
{
    const double k = (angle + kSwing) / (2 * kSwing) * (frames_ - 1);
    return std::clamp(int(std::lround(k)), 0, frames_ - 1);
}

void LanternStrip::tick()
{
    swingTo(double(clock_.nsecsElapsed()) / 1e9);
}

void LanternStrip::showAt(double seconds)
{
    SwingClock::leave(tick_);
    asleep_ = false;
    swingTo(seconds);
}

void LanternStrip::swingTo(double t)
{
    if (reduced_) return;
    const bool server = serverReady();
    for (size_t i = 0; i < lanterns_.size(); ++i) wanted_[i] = frameFor(swingAngle(i, t));
    if (!server && stageReady()) {
        stepOnStage();
        return;
    }
    bool sent = false;
    for (size_t i = 0; i < lanterns_.size(); ++i) {
        const int frame = wanted_[i];
        if (frame == shown_[i]) continue;
        const int was = shown_[i];
        shown_[i] = frame;
        if (server) {
            showInServer(i, was);
            sent = true;
        } else {
            OverlaySurface::repaint(*this, lanterns_[i].box);
        }
    }
    if (sent) canvas_->flush();
}

QRect LanternStrip::inkOf(size_t i, int k) const
{
    const Lantern& lantern = lanterns_[i];
    return figures_[lantern.figure]->inks[size_t(k)].translated(lantern.origin);
}

bool LanternStrip::serverReady()
{
    if (fullRepaint_ || !pictures_) return false;
    QWindow* window = this->window()->windowHandle();
    // Until the window is on screen Qt paints the first picture itself.
    if (!window || !window->isExposed()) return false;
    if (canvas_ && canvasWindow_ == window->winId()) return true;
    canvas_.reset();
    framePictures_.clear();
    canvas_ = pictures_->canvas(*window);
    if (!canvas_) {
        pictures_ = nullptr;  // this server keeps none: don't ask again
        return false;
    }
    canvasWindow_ = window->winId();
    cordPicture_ = canvas_->upload(cord_);
    // Only the pixels each frame paints go to the server.
    for (size_t f = 0; f < figures_.size(); ++f) {
        std::vector<int> pictures;
        for (int k = 0; k < frames_; ++k) {
            const QRect& ink = figures_[f]->inks[size_t(k)];
            pictures.push_back(ink.isEmpty() ? -1 : canvas_->upload(figures_[f]->frames[size_t(k)].copy(ink)));
        }
        framePictures_.push_back(std::move(pictures));
    }
    return true;
}

bool LanternStrip::stageReady()
{
    if (stage_ && stage_->live()) return true;
    if (stage_) {
        // The panel's surface went or changed scale: it paints them again.
        stage_.reset();
        repaintLanterns();
    }
    if (fullRepaint_ || stageRefused_) return false;
    auto* panel = qobject_cast<OverlaySurface*>(window());
    if (!panel || !panel->isOnScreen()) return false;
    std::unique_ptr<PictureStage> stage = panel->pictureStage(scale_);
    if (!stage) return false;
    const QRect strip = cord_.rect();
    std::vector<int> sets;
    for (size_t f = 0; f < figures_.size(); ++f) {
        const QRect& box = spriteBoxes_[f];
        std::vector<QImage> frames;
        frames.reserve(figures_[f]->frames.size());
        // Pixels outside a frame are transparent in the copy.
        for (const QImage& frame : figures_[f]->frames) frames.push_back(frame.copy(box));
        // The same figure, box and frames on another strip of this scale.
        const QString key = QStringLiteral("lantern %1 %2,%3 %4x%5 %6")
                                .arg(figureScales_[f])
                                .arg(box.x())
                                .arg(box.y())
                                .arg(box.width())
                                .arg(box.height())
                                .arg(frames_);
        sets.push_back(stage->keep(key, frames));
    }
    for (size_t i = 0; i < lanterns_.size(); ++i) {
        Lantern& lantern = lanterns_[i];
        const QRect box = spriteBoxes_[lantern.figure].translated(lantern.origin);
        // A sprite would show what the strip cuts off.
        const int set = strip.contains(box) ? sets[lantern.figure] : -1;
        lantern.sprite = set < 0 ? -1 : stage->sprite(set, shown_[i], box.topLeft());
        if (lantern.sprite < 0) {
            stageRefused_ = true;
            return false;
        }
    }
    stage_ = std::move(stage);
    connect(stage_.get(), &PictureStage::ready, this, &LanternStrip::stageReadyForMore);
    // The panel's next frame holds the cord alone under the sprites, and
    // places them.
    repaintLanterns();
    return true;
}

void LanternStrip::stepOnStage()
{
    stage_->catchUp();
    bool moved = false;
    bool waiting = false;
    for (size_t i = 0; i < lanterns_.size(); ++i) {
        if (wanted_[i] == shown_[i]) continue;
        if (stage_->show(lanterns_[i].sprite, wanted_[i])) {
            shown_[i] = wanted_[i];
            ++lanternRepaints_;
            moved = true;
        } else {
            waiting = true;
        }
    }
    if (moved) stage_->flush();
    // The compositor shows none of them now (a hidden display takes no
    // frames): no ticks until it has shown one.
    if (waiting && !moved && tick_) {
        SwingClock::leave(tick_);
        asleep_ = true;
    }
}

void LanternStrip::stageReadyForMore()
{
    if (!stage_ || !stage_->live()) return;
    stepOnStage();
    if (asleep_ && !tick_) {
        asleep_ = false;
        tick_ = SwingClock::join(this, &LanternStrip::tick);
    }
}

void LanternStrip::repaintLanterns()
{
    for (const Lantern& lantern : lanterns_) OverlaySurface::repaint(*this, lantern.box);
}

const QRegion& LanternStrip::changed(size_t figure, int a, int b)
{
    if (a > b) std::swap(a, b);
    auto& known = changes_[figure];
    const auto [at, made] = known.try_emplace(a * frames_ + b);
    QRegion& region = at->second;
    if (!made) return region;
    const Turned& turned = *figures_[figure];
    const QImage& first = turned.frames[size_t(a)];
    const QImage& second = turned.frames[size_t(b)];
    const QRect within = turned.inks[size_t(a)] | turned.inks[size_t(b)];
    for (int y = within.top(); y <= within.bottom(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(first.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(second.constScanLine(y));
        int left = within.left();
        int right = within.right();
        while (left <= right && p[left] == q[left]) ++left;
        while (right >= left && p[right] == q[right]) --right;
        if (left <= right) region += QRect(left, y, right - left + 1, 1);
    }
    return region;
}

void LanternStrip::showInServer(size_t i, int was)
{
    // The strip's device pixels in the window.
    const QPoint offset = (QPointF(mapTo(window(), QPoint(0, 0))) * scale_).toPoint();
    const Lantern& lantern = lanterns_[i];
    // Where the two frames are equal, the cord and every lantern over it
    // already show what they would show again.
    const QRegion area = changed(lantern.figure, was, shown_[i]).translated(lantern.origin) & cord_.rect();
    if (area.isEmpty()) return;
    const QRect bounds = area.boundingRect();
    canvas_->clip(area.translated(offset));
    canvas_->copy(cordPicture_, bounds, bounds.topLeft() + offset);
    for (size_t j = 0; j < lanterns_.size(); ++j) {
        const QRect ink = inkOf(j, shown_[j]);
        const QRect part = ink & bounds;
        if (part.isEmpty()) continue;
        const QRect source = part.translated(-ink.topLeft());
        canvas_->blend(framePictures_[lanterns_[j].figure][size_t(shown_[j])], source, part.topLeft() + offset);
    }
    ++lanternRepaints_;
}

void LanternStrip::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    // The cord replaces whatever was there; the lanterns then go over it.
    // Images go in bands of few rows: Qt hands taller blends to its thread
    // pool, whose wake-ups cost far more than these small copies.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& r : event->region()) {
        const QRect pixels(QPoint(int(std::floor(r.x() * scale_)), int(std::floor(r.y() * scale_))),
                           QPoint(int(std::ceil((r.right() + 1) * scale_)) - 1,
                                  int(std::ceil((r.bottom() + 1) * scale_)) - 1));
        drawBands(p, pixels.topLeft(), cord_, pixels.intersected(cord_.rect()));
    }
    // On a stage the compositor shows the lanterns.
    if (showsOnStage()) return;
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QRegion& dirty = event->region();
    for (size_t i = 0; i < lanterns_.size(); ++i) {
        const Lantern& lantern = lanterns_[i];
        if (!dirty.intersects(lantern.box)) continue;
        const QImage& frame = figures_[lantern.figure]->frames[size_t(shown_[i])];
        const QRect& ink = figures_[lantern.figure]->ink;
        drawBands(p, lantern.origin + ink.topLeft(), frame, ink);
        ++lanternRepaints_;
    }
}

void LanternStrip::drawBands(QPainter& p, QPoint at, const QImage& image, const QRect& source) const
{
    constexpr int kBand = 48;  // device rows per blend
    for (int y = source.top(); y <= source.bottom(); y += kBand) {
        const QRect band(source.left(), y, source.width(), std::min(kBand, source.bottom() + 1 - y));
        const QPointF target = QPointF(at + band.topLeft() - source.topLeft()) / scale_;
        p.drawImage(QRectF(target, QSizeF(band.size()) / scale_), image, band);
    }
}

QImage LanternStrip::stillPicture() const
{
    QImage picture = cord_.copy();
    picture.setDevicePixelRatio(scale_);
    QPainter p(&picture);
    for (const Lantern& lantern : lanterns_) {
        p.drawImage(QPointF(lantern.origin) / scale_, figures_[lantern.figure]->frames[size_t(frames_ / 2)]);
    }
    return picture;
}

}  // namespace lumora
