/*
 * The part of the panels that does not depend on the backend: it keeps one content widget filling
 * the panel, passes on its repaint requests and cuts windows to a picture's opaque pixels. A
 * repaint goes from the content to its panel in the panel's points, and the virtual repaintContent
 * lets a backend draw it in its own way.
 */
#include "platform/overlay_surface.h"

#include "platform/displays.h"
#include "platform/picture_stage.h"

#include <QResizeEvent>

#include <algorithm>
#include <vector>

namespace lumora {

namespace {

// Pixels at least this opaque (of 255) belong to a shaped window; fainter
// ones (soft shadows, the edges' antialiasing) would show as dark fringes.
constexpr int kOpaqueEnough = 128;

}  // namespace

OverlaySurface::OverlaySurface(const Setup& setup, Qt::WindowFlags flags)
    : QWidget(nullptr, flags), kind_(setup.kind), frame_(setup.frame)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    if (setup.display && setup.display->screen) setScreen(setup.display->screen);
    setGeometry(frame_);
    setFixedSize(frame_.size());
}

OverlaySurface::~OverlaySurface() = default;

void OverlaySurface::setContent(QWidget* content)
{
    // content_ is a QPointer, so a content already deleted elsewhere reads as null here.
    if (content_) delete content_;
    content_ = content;
    if (!content) return;
    content->setParent(this);
    content->setGeometry(rect());
    // Before show, so that a backend watching the content also sees its first events.
    contentSet(*content);
    content->show();
}

qreal OverlaySurface::deviceScale(const QWidget& content)
{
    if (const auto* surface = qobject_cast<const OverlaySurface*>(content.window())) return surface->scale();
    return content.devicePixelRatioF();
}

std::unique_ptr<PictureStage> OverlaySurface::pictureStage(qreal)
{
    return nullptr;
}

void OverlaySurface::repaint(QWidget& content, const QRegion& region)
{
    auto* surface = qobject_cast<OverlaySurface*>(content.window());
    // A widget that is not on a panel, or is the panel itself, is updated the usual way.
    if (!surface || !surface->content_ || surface == &content) {
        content.update(region);
        return;
    }
    surface->repaintContent(region.translated(content.mapTo(surface, QPoint())));
}

void OverlaySurface::repaintContent(const QRegion& region)
{
    if (content_) content_->update(region.translated(-content_->pos()));
}

QRegion OverlaySurface::opaqueRegion(const QImage& picture)
{
    const qreal scale = picture.devicePixelRatio() > 0 ? picture.devicePixelRatio() : 1;
    // In this format each pixel is one QRgb, and premultiplying leaves the alpha as it was.
    const QImage pixels = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = int(pixels.width() / scale);
    const int height = int(pixels.height() / scale);
    // One band per point row, sampled at the centre of each point: the
    // bands follow the rules of QRegion::setRects (sorted, never abutting).
    std::vector<int> columns(size_t(std::max(width, 0)));
    // At scale 1.5 a picture 6 pixels wide has 4 points, sampled at pixels 0, 2, 3 and 5.
    for (int x = 0; x < width; ++x) columns[size_t(x)] = std::min(int((x + 0.5) * scale), pixels.width() - 1);
    std::vector<QRect> rects;
    for (int y = 0; y < height; ++y) {
        const int row = std::min(int((y + 0.5) * scale), pixels.height() - 1);
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(row));
        int start = -1;
        // Runs one step past the last point, which counts as clear, to close a run that reaches
        // the right edge. Alphas 0, 200, 255, 90 give one rectangle at x 1, 2 wide.
        for (int x = 0; x <= width; ++x) {
            const bool opaque = x < width && qAlpha(line[columns[size_t(x)]]) >= kOpaqueEnough;
            if (opaque && start < 0) start = x;
            if (!opaque && start >= 0) {
                rects.emplace_back(start, y, x - start, 1);
                start = -1;
            }
        }
    }
    QRegion region;
    if (!rects.empty()) region.setRects(rects.data(), int(rects.size()));
    return region;
}

bool OverlaySurface::shapeTo(const QImage& picture)
{
    const QRegion region = opaqueRegion(picture);
    shapeWindow(*this, region);
    // The mask is set even when this is false; the window is then cut to a single point.
    return !region.isEmpty();
}

void shapeWindow(QWidget& window, const QRegion& region)
{
    window.setMask(region.isEmpty() ? QRegion(0, 0, 1, 1) : region);
}

void OverlaySurface::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (content_) content_->setGeometry(rect());
}

}  // namespace lumora
