#pragma once

#include "platform/wayland/wayland_connection.h"
#include "platform/wayland/wayland_proxy.h"

#include <QImage>
#include <QObject>
#include <QRect>
#include <QRegion>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>

class QPainter;
struct wl_buffer;
struct wl_callback;
struct wp_fractional_scale_v1;
struct wp_viewport;
struct zwlr_layer_surface_v1;

namespace lumora {

// One surface of the layer shell: a picture the compositor keeps on an
// output, above or below the windows, for the lanterns, the scrolls, the
// fireworks and the round. It draws into two shared-memory buffers at the
// output's scale, sends only what changed, and draws no faster than the
// compositor shows (a hidden surface gets no frames, so it costs nothing).
// A surface that stops drawing gives back the buffer it does not show.
class LayerSurface final : public QObject, private WaylandInput {
    Q_OBJECT
public:
    enum class Layer { top, overlay };
    struct Setup {
        const WaylandOutput* output = nullptr;  // null: the compositor chooses
        Layer layer = Layer::top;
        // Size and place in logical pixels, from the top-left corner of the
        // output's area left free by panels (or of the whole output when
        // `overPanels`).
        QRect place;
        bool overPanels = false;
        // Clicks go through a surface that takes no pointer.
        bool takesPointer = false;
        // The keyboard, as long as the surface is up (for Esc).
        bool takesKeyboard = false;
    };

    LayerSurface(std::shared_ptr<WaylandConnection> connection, const Setup& setup);
    ~LayerSurface() override;

    // Device pixels per logical pixel of the buffers, fractional where the
    // compositor says so.
    qreal scale() const { return scale_; }
    // Nothing drawn is on its way to the screen: a new frame may be drawn.
    bool canDraw() const { return configured_ && !frameCallback_; }
    // Frames the compositor has shown so far.
    long long framesShown() const { return framesShown_; }
    // The surface, for sub-surfaces over it.
    wl_surface* handle() const { return surface_.get(); }
    // Sized through the viewporter (fractional scales) rather than by a
    // whole buffer scale.
    bool usesViewport() const { return viewport_ != nullptr; }
    bool isConfigured() const { return configured_; }
    // Shared-memory buffers made and not given back.
    int buffersHeld() const;

    // Draws `damage` (logical pixels) into a free buffer, first cleared to
    // transparent there, and sends it. `paint` gets a painter in logical
    // pixels clipped to `damage`. False when no buffer can be had now (the
    // compositor holds both): the caller tries again on `ready`.
    bool draw(const QRegion& damage, const std::function<void(QPainter&, const QRegion&)>& paint);
    // Clears the device pixels under `damage` (points) in `image`, at the
    // image's device pixel ratio, and lets `paint` draw there, clipped to
    // them; the device pixels it touched.
    static QRegion paintInto(QImage& image, const QRegion& damage,
                             const std::function<void(QPainter&, const QRegion&)>& paint);

signals:
    // The size or scale is known or changed: everything is to be drawn again.
    void configured();
    // The compositor showed the last frame, or let go of a buffer: a frame
    // may be drawn.
    void ready();
    // The compositor took the surface away (its output went).
    void closed();
    void pressed(QPointF position, Qt::MouseButton button);
    void released(QPointF position, Qt::MouseButton button);
    void moved(QPointF position);
    // `key` is a Linux input code (KEY_ESC = 1).
    void keyPressed(uint32_t key);
    void keyboardFocusChanged(bool has);

private:
    struct Buffer {
        wl_buffer* buffer = nullptr;
        uchar* memory = nullptr;
        size_t bytes = 0;
        QImage image;
        bool busy = false;
        QRegion stale;  // logical pixels newer in the other buffer
    };

    void configure(uint32_t serial, uint32_t width, uint32_t height);
    void setScale(qreal scale);
    // The integer scale of the output the surface is on, unless the
    // compositor tells a fractional one.
    void followOutputScale();
    QSize bufferSize() const;
    bool makeBuffer(Buffer& buffer);
    void dropBuffer(Buffer& buffer);
    void dropBuffers();
    void dropIdleBuffer();
    void frameDone();
    void bufferReleased(wl_buffer* buffer);

    void pointerButton(QPointF position, uint32_t button, bool pressed) override;
    void pointerMotion(QPointF position) override;
    void key(uint32_t key, bool pressed) override;
    void keyboardFocus(bool entered) override;

    std::shared_ptr<WaylandConnection> connection_;
    Setup setup_;
    // Destroyed the other way round: the frame's callback first, the
    // surface last.
    WaylandProxy<struct wl_surface> surface_ = noProxy<struct wl_surface>();
    WaylandProxy<zwlr_layer_surface_v1> layer_ = noProxy<zwlr_layer_surface_v1>();
    WaylandProxy<wp_viewport> viewport_ = noProxy<wp_viewport>();
    WaylandProxy<wp_fractional_scale_v1> fractional_ = noProxy<wp_fractional_scale_v1>();
    WaylandProxy<wl_callback> frameCallback_ = noProxy<wl_callback>();
    std::array<Buffer, 2> buffers_;  // made when first drawn into
    int latest_ = -1;  // the buffer last sent
    QTimer idle_;      // no drawing for a while
    bool configured_ = false;
    QSize size_;
    qreal scale_ = 1;
    bool fractionalKnown_ = false;
    wl_output* entered_ = nullptr;  // the output the surface went onto last
    long long framesShown_ = 0;

    friend struct LayerSurfaceListeners;
};

}  // namespace lumora
