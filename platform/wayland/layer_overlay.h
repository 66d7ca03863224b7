#pragma once

#include "platform/overlay_surface.h"

#include <QEvent>

#include <cstdint>
#include <memory>

namespace lumora {

class LayerStage;
class LayerSurface;
class WaylandConnection;

// An overlay panel as a surface of the layer shell on the display's output:
// decorations and shows in the top layer without input, the round in the
// overlay layer with the pointer and the keyboard. Qt shows no window of
// it and paints nothing of it: what the content asks to repaint
// (OverlaySurface::repaint) is painted straight into the surface's
// shared-memory buffers, and the seat's input comes back to the content as
// Qt events. So Qt keeps no backing store for it, nor loads the GL stack a
// Wayland backing store brings along.
class LayerOverlay final : public OverlaySurface {
    Q_OBJECT
public:
    LayerOverlay(const Setup& setup, std::shared_ptr<WaylandConnection> connection);
    ~LayerOverlay() override;

    void present() override;
    // The layers keep Lumora's order: fireworks and decorations in the top
    // layer, the round in the overlay layer above them.
    void stackBelow(OverlaySurface*) override {}
    bool isOnScreen() const override;
    qreal scale() const override;
    // Sub-surfaces over the layer surface, where the compositor offers them
    // and the surface is configured at `scale`.
    std::unique_ptr<PictureStage> pictureStage(qreal scale) override;
    // Null while hidden.
    const LayerSurface* surface() const { return surface_.get(); }

protected:
    void repaintContent(const QRegion& region) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void makeSurface();
    // Gives the stage's sprites back before the surface goes.
    void loseStage();
    void dropSurface();
    void queueDraw();
    void drawPending();
    void sendMouse(QEvent::Type type, QPointF position, Qt::MouseButton button);
    void sendKey(uint32_t key);

    std::shared_ptr<WaylandConnection> connection_;
    QString output_;  // empty: the compositor chooses
    QPoint margin_;   // from the output's free area
    bool overPanels_ = false;
    std::unique_ptr<LayerSurface> surface_;
    QPointer<LayerStage> stage_;  // owned by the content
    QRegion pending_;  // asked for, not yet drawn
    bool drawQueued_ = false;
    bool hadKeyboard_ = false;
};

}  // namespace lumora
