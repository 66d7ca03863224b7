#pragma once

#include "platform/picture_stage.h"
#include "platform/wayland/wayland_proxy.h"

#include <QSize>

#include <memory>
#include <vector>

struct wl_buffer;
struct wl_callback;
struct wl_subsurface;
struct wl_surface;
struct wp_viewport;

namespace lumora {

class WaylandConnection;

// Sprites as desynchronised sub-surfaces of a layer surface. Each kept set
// of frames is one shared-memory pool with a buffer per frame, written once
// and shared by every stage of the same scale that keeps the same key; a
// step attaches another buffer to the sprite's surface and damages its box.
// Frame callbacks pace each sprite: a hidden output takes none. Between
// steps the compositor's answers wait in the socket for the next step.
class LayerStage final : public PictureStage {
    Q_OBJECT
public:
    // Over `parent` (a configured layer surface at `scale`); `viewport`:
    // sizes through the viewporter (fractional scales), else the buffer
    // scale, then whole.
    LayerStage(std::shared_ptr<WaylandConnection> connection, wl_surface* parent, qreal scale, bool viewport);
    ~LayerStage() override;

    int keep(const QString& key, const std::vector<QImage>& frames) override;
    int sprite(int set, int frame, QPoint at) override;
    bool show(int sprite, int frame) override;
    void catchUp() override;
    void flush() override;
    bool live() const override { return live_; }

    qreal scale() const { return scale_; }
    // The parent surface committed: the sprites made since are placed and
    // shown, and from now on step by themselves.
    void parentCommitted();
    // The parent surface goes (its output went, the panel hides, the scale
    // changed): every sprite and frame is given back now.
    void lose();

    // What the sprites show now, for the tests: each sprite's device
    // pixel and picture, bottom first.
    struct Shown {
        QPoint at;
        QImage picture;
    };
    std::vector<Shown> shown() const;
    // Frame sets alive in the whole program, shared ones counted once.
    static int setsAlive();

    struct Pool;

private:
    struct Sprite {
        WaylandProxy<wl_surface> surface = noProxy<wl_surface>();
        WaylandProxy<wl_subsurface> subsurface = noProxy<wl_subsurface>();
        WaylandProxy<wp_viewport> viewport = noProxy<wp_viewport>();
        WaylandProxy<wl_callback> callback = noProxy<wl_callback>();
        int set = 0;
        int frame = 0;
        QPoint at;
        bool desync = false;
        LayerStage* stage = nullptr;
    };

    void frameDone(Sprite& sprite);

    std::shared_ptr<WaylandConnection> connection_;
    wl_surface* parent_;
    qreal scale_;
    int grid_;
    bool viewport_;
    bool live_ = true;
    std::vector<std::shared_ptr<Pool>> sets_;
    std::vector<std::unique_ptr<Sprite>> sprites_;

    friend struct LayerStageListeners;
};

}  // namespace lumora
