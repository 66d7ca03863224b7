/*
 * Puts one layer-shell surface on the screen and turns the compositor's events into Qt signals.
 * The constructor commits without a buffer; the answering configure() sets the size and emits
 * `configured`, and from then on draw() may paint. draw() picks one of two shared-memory buffers,
 * brings it up to date from the other, paints the damage and commits, then waits for the frame
 * callback. `latest_`, `busy` and `stale` tie these steps together: which buffer holds the newest
 * picture, which the compositor may still read, and what a buffer missed. A timer gives back the
 * second buffer once drawing stops.
 */
#include "platform/wayland/layer_surface.h"

#include "core/unique_fd.h"

#include "wayland_protocols/fractional-scale-v1.h"
#include "wayland_protocols/viewporter.h"
// The generated header names an argument "namespace".
#define namespace name_space
#include "wayland_protocols/wlr-layer-shell-unstable-v1.h"
#undef namespace

#include <QPainter>
#include <QPainterPath>

#include <wayland-client.h>

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumora {

// The C callbacks get the LayerSurface back as `data`, so the object must keep its address and
// outlive its proxies. The listener tables are static since libwayland stores the pointer it is
// given, not a copy.
struct LayerSurfaceListeners {
    static LayerSurface* of(void* data) { return static_cast<LayerSurface*>(data); }

    static constexpr zwlr_layer_surface_v1_listener layer{
        [](void* data, zwlr_layer_surface_v1*, uint32_t serial, uint32_t width, uint32_t height) {
            of(data)->configure(serial, width, height);
        },
        [](void* data, zwlr_layer_surface_v1*) { emit of(data)->closed(); },
    };

    static constexpr wl_surface_listener surface{
        [](void* data, wl_surface*, wl_output* output) {
            LayerSurface* s = of(data);
            s->connection_->setSurfaceOutput(s->surface_.get(), output);
            s->entered_ = output;
            s->followOutputScale();
        },
        [](void*, wl_surface*, wl_output*) {},
    };

    static constexpr wp_fractional_scale_v1_listener fractional{
        [](void* data, wp_fractional_scale_v1*, uint32_t scale) {
            // Set first: from here on followOutputScale() gives way. The event counts in 120ths,
            // so 180 makes a scale of 1.5.
            of(data)->fractionalKnown_ = true;
            of(data)->setScale(scale / 120.0);
        },
    };

    static constexpr wl_callback_listener frame{
        [](void* data, wl_callback*, uint32_t) { of(data)->frameDone(); },
    };

    static constexpr wl_buffer_listener buffer{
        [](void* data, wl_buffer* buffer) { of(data)->bufferReleased(buffer); },
    };
};

namespace {

// A surface that has not drawn for this long (ms) keeps only the buffer it
// shows.
constexpr int kIdle = 2000;

// The device pixels of a logical rectangle, grown to whole pixels.
QRect devicePixels(const QRect& logical, qreal scale)
{
    // At scale 1.25 a rectangle with x 1 and width 3 spans 1.25 to 5 and becomes x 1, width 4.
    // Neighbours may therefore share a column of device pixels.
    return QRectF(logical.x() * scale, logical.y() * scale, logical.width() * scale, logical.height() * scale)
        .toAlignedRect();
}

}  // namespace

LayerSurface::LayerSurface(std::shared_ptr<WaylandConnection> connection, const Setup& setup)
    : connection_(std::move(connection)), setup_(setup), size_(setup.place.size())
{
    if (setup.output) scale_ = setup.output->scale;
    // The lanterns' strip, say, draws once and then only its sprites move.
    idle_.setSingleShot(true);
    idle_.setInterval(kIdle);
    connect(&idle_, &QTimer::timeout, this, &LayerSurface::dropIdleBuffer);
    surface_ = {wl_compositor_create_surface(connection_->compositor()), wl_surface_destroy};
    wl_surface* surface = surface_.get();
    wl_surface_add_listener(surface, &LayerSurfaceListeners::surface, this);
    const uint32_t layer =
        setup.layer == Layer::overlay ? ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY : ZWLR_LAYER_SHELL_V1_LAYER_TOP;
    layer_ = {zwlr_layer_shell_v1_get_layer_surface(connection_->layerShell(), surface,
                                                    setup.output ? setup.output->output : nullptr, layer, "lumora"),
              zwlr_layer_surface_v1_destroy};
    zwlr_layer_surface_v1* shell = layer_.get();
    zwlr_layer_surface_v1_add_listener(shell, &LayerSurfaceListeners::layer, this);
    zwlr_layer_surface_v1_set_size(shell, uint32_t(setup.place.width()), uint32_t(setup.place.height()));
    zwlr_layer_surface_v1_set_anchor(shell, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
    // The order is top, right, bottom, left: a place at (40, 10) gives a top margin of 10 and a
    // left one of 40.
    zwlr_layer_surface_v1_set_margin(shell, setup.place.y(), 0, 0, setup.place.x());
    // 0: placed clear of the panels' zones; -1: over them.
    zwlr_layer_surface_v1_set_exclusive_zone(shell, setup.overPanels ? -1 : 0);
    zwlr_layer_surface_v1_set_keyboard_interactivity(shell, setup.takesKeyboard ? 1 : 0);
    if (!setup.takesPointer) {
        // A new surface takes input everywhere; a region without rectangles takes none. The
        // request copies the region, so it can go at once.
        wl_region* none = wl_compositor_create_region(connection_->compositor());
        wl_surface_set_input_region(surface, none);
        wl_region_destroy(none);
    }
    // Both are needed: one tells the scale, the other maps a buffer of, say, 150 pixels onto 100
    // logical ones. With either missing, the output's integer scale is used.
    if (connection_->fractionalScale() && connection_->viewporter()) {
        viewport_ = {wp_viewporter_get_viewport(connection_->viewporter(), surface), wp_viewport_destroy};
        fractional_ = {wp_fractional_scale_manager_v1_get_fractional_scale(connection_->fractionalScale(), surface),
                       wp_fractional_scale_v1_destroy};
        wp_fractional_scale_v1_add_listener(fractional_.get(), &LayerSurfaceListeners::fractional, this);
    }
    connection_->setInput(surface, this, setup.takesPointer || setup.takesKeyboard);
    if (setup.output) connection_->setSurfaceOutput(surface, setup.output->output);
    // An output's scale may change while the surface stays on it.
    connect(connection_.get(), &WaylandConnection::outputsChanged, this, &LayerSurface::followOutputScale);
    connect(connection_.get(), &WaylandConnection::outputRemoved, this, [this](wl_output* output) {
        if (output == entered_) entered_ = nullptr;
    });
    // The output may go before this surface does: its scale comes from the
    // surface's own events from now on, never from the description.
    setup_.output = nullptr;
    // The first commit carries no buffer: the compositor answers with the size.
    wl_surface_commit(surface);
    connection_->flush();
}

LayerSurface::~LayerSurface()
{
    // Out of the connection's maps first, so that no input is routed here while the rest goes. The
    // proxies are reset by hand, not left to the members' destructors, so that the flush below
    // sends their destruction too.
    connection_->setInput(surface_.get(), nullptr);
    frameCallback_.reset();
    dropBuffers();
    fractional_.reset();
    viewport_.reset();
    layer_.reset();
    surface_.reset();
    connection_->flush();
}

void LayerSurface::configure(uint32_t serial, uint32_t width, uint32_t height)
{
    zwlr_layer_surface_v1_ack_configure(layer_.get(), serial);
    // Zero leaves the choice to the client, which then keeps the size it asked for.
    const QSize size(width ? int(width) : setup_.place.width(), height ? int(height) : setup_.place.height());
    // The first configure counts as a change even at the expected size, as `size_` starts out as
    // that size.
    const bool changed = !configured_ || size != size_;
    size_ = size;
    configured_ = true;
    if (changed) emit configured();
}

// Before the first configure a new scale is stored silently, and `configured` follows with the
// size. Buffers of the old scale are left to draw(), which finds and drops them.
void LayerSurface::setScale(qreal scale)
{
    if (scale <= 0 || scale == scale_) return;
    scale_ = scale;
    if (configured_) emit configured();
}

void LayerSurface::followOutputScale()
{
    if (fractionalKnown_ || !entered_) return;
    if (const WaylandOutput* o = connection_->output(entered_)) setScale(o->scale);
}

QSize LayerSurface::bufferSize() const
{
    // Rounded up so that the last logical pixel is fully covered: 101 points at 1.25 are 126.25
    // and become 127.
    return QSize(int(std::ceil(size_.width() * scale_)), int(std::ceil(size_.height() * scale_)));
}

// Returns false for an empty size or when no memory can be had, leaving `b` without a buffer. For
// 200 by 100 points at 1.5 it makes 300 by 150 pixels, with a stride of 1200 and 180000 bytes.
bool LayerSurface::makeBuffer(Buffer& b)
{
    const QSize pixels = bufferSize();
    if (pixels.isEmpty()) return false;
    const int stride = pixels.width() * 4;
    const size_t bytes = size_t(stride) * size_t(pixels.height());
    // The descriptor closes when this function ends; the mapping and the compositor's pool keep
    // the memory alive.
    const UniqueFd fd(memfd_create("lumora-layer", MFD_CLOEXEC));
    if (!fd || ftruncate(fd.get(), off_t(bytes)) < 0) {
        qWarning("lumora: no memory for a %dx%d overlay: %s", pixels.width(), pixels.height(), std::strerror(errno));
        return false;
    }
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (memory == MAP_FAILED) {
        qWarning("lumora: no memory for an overlay: %s", std::strerror(errno));
        return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(connection_->shm(), fd.get(), int32_t(bytes));
    b.buffer = wl_shm_pool_create_buffer(pool, 0, pixels.width(), pixels.height(), stride, WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    wl_buffer_add_listener(b.buffer, &LayerSurfaceListeners::buffer, this);
    b.memory = static_cast<uchar*>(memory);
    b.bytes = bytes;
    // Fresh memory is zero: transparent already.
    b.image = QImage(b.memory, pixels.width(), pixels.height(), stride, QImage::Format_ARGB32_Premultiplied);
    b.image.setDevicePixelRatio(scale_);
    b.busy = false;
    // Everything the surface shows is newer in the buffer last sent.
    b.stale = latest_ >= 0 ? QRegion(QRect(QPoint(), size_)) : QRegion();
    // Pending state, applied by the commit in draw() together with the buffer it describes.
    if (viewport_) wp_viewport_set_destination(viewport_.get(), size_.width(), size_.height());
    else wl_surface_set_buffer_scale(surface_.get(), int(std::lround(scale_)));
    return true;
}

void LayerSurface::dropBuffer(Buffer& b)
{
    // The image merely wraps `memory`, so it goes before the mapping does.
    b.image = QImage();
    if (b.buffer) wl_buffer_destroy(b.buffer);
    if (b.memory) munmap(b.memory, b.bytes);
    b = Buffer();
}

void LayerSurface::dropBuffers()
{
    for (Buffer& b : buffers_) dropBuffer(b);
    latest_ = -1;
}

void LayerSurface::dropIdleBuffer()
{
    for (int i = 0; i < int(buffers_.size()); ++i) {
        Buffer& b = buffers_[size_t(i)];
        // A busy buffer stays, as the compositor may still read it; bufferReleased() comes back
        // for it.
        if (i != latest_ && b.buffer && !b.busy) dropBuffer(b);
    }
}

int LayerSurface::buffersHeld() const
{
    return int(std::count_if(buffers_.begin(), buffers_.end(), [](const Buffer& b) { return b.buffer != nullptr; }));
}

QRegion LayerSurface::paintInto(QImage& image, const QRegion& damage,
                                const std::function<void(QPainter&, const QRegion&)>& paint)
{
    // Whole device pixels throughout: at a fractional scale a rectangle of
    // points ends inside a pixel, and clearing or clipping in points there
    // left pixels the compositor was told are new but that kept old content.
    const qreal scale = image.devicePixelRatio();
    QRegion pixels;
    // Cutting to the image keeps the memset below inside its memory.
    for (const QRect& r : damage) pixels += devicePixels(r, scale) & image.rect();
    for (const QRect& d : pixels) {
        for (int y = d.top(); y <= d.bottom(); ++y) std::memset(image.scanLine(y) + d.x() * 4, 0, size_t(d.width()) * 4);
    }
    QPainter p(&image);
    const int whole = int(std::lround(scale));
    if (std::abs(scale - whole) < 1e-9) {
        // Every device pixel edge is a point's: a region of rectangles,
        // which Qt clips to far more cheaply than to a path (a quarter of a
        // round's drawing went into rasterising the path and reading it
        // back as a region).
        QRegion clip;
        // At scale 2 a rectangle (1, 2, 3, 4) became (2, 4, 6, 8), and dividing gives it back
        // exactly.
        for (const QRect& d : pixels) clip += QRect(d.x() / whole, d.y() / whole, d.width() / whole, d.height() / whole);
        p.setClipRegion(clip);
    } else {
        // The clip's edges on the device pixels' edges, in points.
        QPainterPath clip;
        for (const QRect& d : pixels) {
            clip.addRect(QRectF(d.x() / scale, d.y() / scale, d.width() / scale, d.height() / scale));
        }
        p.setClipPath(clip);
    }
    // `paint` gets the damage in points to decide what to draw; the clip is what holds it to the
    // cleared pixels.
    paint(p, damage);
    return pixels;
}

bool LayerSurface::draw(const QRegion& damage, const std::function<void(QPainter&, const QRegion&)>& paint)
{
    if (!canDraw()) return false;
    // After a change of size or scale both buffers go and the new one starts transparent, so the
    // caller must then pass the whole surface as damage.
    const bool stale = std::any_of(buffers_.begin(), buffers_.end(), [&](const Buffer& b) {
        return b.buffer && (b.image.size() != bufferSize() || b.image.devicePixelRatio() != scale_);
    });
    if (stale) dropBuffers();
    int index = -1;
    // Reusing the newest buffer saves copying. If it is still held, the free one is taken: with
    // `latest_` 1 and buffer 1 busy, that is buffer 0.
    if (latest_ >= 0 && !buffers_[size_t(latest_)].busy) index = latest_;
    else if (!buffers_[0].busy) index = 0;
    else if (!buffers_[1].busy) index = 1;
    if (index < 0) return false;
    if (!buffers_[size_t(index)].buffer && !makeBuffer(buffers_[size_t(index)])) return false;
    Buffer& target = buffers_[size_t(index)];
    Buffer& other = buffers_[size_t(1 - index)];
    const QRegion region = damage & QRect(QPoint(), size_);

    // What the other buffer got since this one was last sent comes first.
    if (index != latest_ && latest_ >= 0) {
        // The new damage is left out since it is painted afresh below. Say buffer 1 was last sent
        // with damage A and buffer 0 is now drawn with damage B: A without B is copied over, then
        // B is painted.
        for (const QRect& r : target.stale - region) {
            const QRect d = devicePixels(r, scale_) & target.image.rect();
            for (int y = d.top(); y <= d.bottom(); ++y) {
                std::memcpy(target.image.scanLine(y) + d.x() * 4, other.image.constScanLine(y) + d.x() * 4,
                            size_t(d.width()) * 4);
            }
        }
    }
    target.stale = QRegion();
    const QRegion pixels = paintInto(target.image, region, paint);
    // The other buffer lacks this change until its own next turn.
    other.stale += region;

    wl_surface* surface = surface_.get();
    wl_surface_attach(surface, target.buffer, 0, 0);
    // The copied pixels are not reported: they equal what the surface already shows.
    for (const QRect& d : pixels) wl_surface_damage_buffer(surface, d.x(), d.y(), d.width(), d.height());
    // The callback belongs to the commit that follows it. While it is pending canDraw() is false,
    // which paces the drawing.
    frameCallback_ = {wl_surface_frame(surface), wl_callback_destroy};
    wl_callback_add_listener(frameCallback_.get(), &LayerSurfaceListeners::frame, this);
    wl_surface_commit(surface);
    target.busy = true;
    latest_ = index;
    connection_->flush();
    idle_.start();
    return true;
}

void LayerSurface::frameDone()
{
    // Cleared before the signal, so that whoever answers `ready` can draw at once.
    frameCallback_.reset();
    ++framesShown_;
    emit ready();
}

void LayerSurface::bufferReleased(wl_buffer* buffer)
{
    for (Buffer& b : buffers_) {
        if (b.buffer == buffer) b.busy = false;
    }
    // The timer has already run out: a buffer it had to leave as busy goes now.
    if (!idle_.isActive()) dropIdleBuffer();
    if (canDraw()) emit ready();
}

void LayerSurface::pointerButton(QPointF position, uint32_t button, bool pressed)
{
    const Qt::MouseButton qt = button == BTN_LEFT    ? Qt::LeftButton
                               : button == BTN_RIGHT ? Qt::RightButton
                               : button == BTN_MIDDLE ? Qt::MiddleButton
                                                      : Qt::NoButton;
    // `this->` reaches the signal, which the parameter `pressed` hides.
    if (pressed) emit this->pressed(position, qt);
    else emit this->released(position, qt);
}

void LayerSurface::pointerMotion(QPointF position)
{
    emit moved(position);
}

void LayerSurface::key(uint32_t key, bool pressed)
{
    if (pressed) emit keyPressed(key);
}

void LayerSurface::keyboardFocus(bool entered)
{
    emit keyboardFocusChanged(entered);
}

}  // namespace lumora
