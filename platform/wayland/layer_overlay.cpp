#include "platform/wayland/layer_overlay.h"

#include "platform/displays.h"
#include "platform/wayland/layer_stage.h"
#include "platform/wayland/layer_surface.h"
#include "platform/wayland/wayland_connection.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <linux/input-event-codes.h>

namespace lumora {

namespace {

Qt::WindowFlags layerFlags()
{
    return Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint;
}

}  // namespace

LayerOverlay::LayerOverlay(const Setup& setup, std::shared_ptr<WaylandConnection> connection)
    : OverlaySurface(setup, layerFlags()), connection_(std::move(connection)), overPanels_(setup.overPanels)
{
    if (setup.display) {
        output_ = setup.display->name;
        const QRect from = overPanels_ ? setup.display->frame : setup.display->visibleFrame;
        margin_ = setup.frame.topLeft() - from.topLeft();
    }
    // Visible to Qt, so that the content is too, but never mapped.
    setAttribute(Qt::WA_DontShowOnScreen);
    if (!takesClicks()) setFocusPolicy(Qt::NoFocus);
}

LayerOverlay::~LayerOverlay()
{
    loseStage();
}

std::unique_ptr<PictureStage> LayerOverlay::pictureStage(qreal scale)
{
    if (!surface_ || !surface_->isConfigured() || surface_->scale() != scale || !connection_->subcompositor()) {
        return nullptr;
    }
    loseStage();
    auto stage = std::make_unique<LayerStage>(connection_, surface_->handle(), scale, surface_->usesViewport());
    stage_ = stage.get();
    return stage;
}

void LayerOverlay::loseStage()
{
    if (stage_) stage_->lose();
    stage_ = nullptr;
}

void LayerOverlay::dropSurface()
{
    loseStage();
    surface_.reset();
}

void LayerOverlay::repaintContent(const QRegion& region)
{
    if (!surface_) return;
    pending_ += region;
    queueDraw();
}

bool LayerOverlay::event(QEvent* event)
{
    // Qt's own repaints (on showing, resizing) would paint into a hidden
    // backing store made for the purpose; the layer surface draws instead.
    if (event->type() == QEvent::UpdateRequest) return true;
    return OverlaySurface::event(event);
}

void LayerOverlay::present()
{
    setGeometry(frame());
    show();
}

bool LayerOverlay::isOnScreen() const
{
    // Not "no frame in flight": a panel that draws on every swing step, its
    // answers read at the next step, would then hardly ever count as up.
    return surface_ && surface_->isConfigured() && surface_->framesShown() > 0;
}

qreal LayerOverlay::scale() const
{
    return surface_ ? surface_->scale() : OverlaySurface::scale();
}

void LayerOverlay::makeSurface()
{
    const WaylandOutput* output = output_.isEmpty() ? nullptr : connection_->outputNamed(output_);
    // The output went while the panel was being made: the owner hangs anew.
    if (!output_.isEmpty() && !output) return;
    LayerSurface::Setup setup;
    setup.output = output;
    setup.layer = kind() == Kind::interactive ? LayerSurface::Layer::overlay : LayerSurface::Layer::top;
    setup.place = QRect(margin_, frame().size());
    setup.overPanels = overPanels_;
    setup.takesPointer = takesClicks();
    setup.takesKeyboard = kind() == Kind::interactive;
    surface_ = std::make_unique<LayerSurface>(connection_, setup);
    LayerSurface* surface = surface_.get();
    connect(surface, &LayerSurface::configured, this, [this] {
        // Sprites at another scale than the surface's are no good.
        if (stage_ && stage_->scale() != surface_->scale()) loseStage();
        pending_ = rect();
        queueDraw();
        if (kind() == Kind::interactive) emit placed();
    });
    connect(surface, &LayerSurface::ready, this, &LayerOverlay::drawPending);
    connect(surface, &LayerSurface::closed, this, [this] {
        dropSurface();
        if (kind() == Kind::interactive) emit dismissed();
    });
    if (!takesClicks()) return;
    connect(surface, &LayerSurface::pressed, this,
            [this](QPointF at, Qt::MouseButton button) { sendMouse(QEvent::MouseButtonPress, at, button); });
    connect(surface, &LayerSurface::released, this,
            [this](QPointF at, Qt::MouseButton button) { sendMouse(QEvent::MouseButtonRelease, at, button); });
    connect(surface, &LayerSurface::moved, this,
            [this](QPointF at) { sendMouse(QEvent::MouseMove, at, Qt::NoButton); });
    connect(surface, &LayerSurface::keyPressed, this, &LayerOverlay::sendKey);
    connect(surface, &LayerSurface::keyboardFocusChanged, this, [this](bool has) {
        if (has) {
            hadKeyboard_ = true;
        } else if (hadKeyboard_ && kind() == Kind::interactive) {
            // Only a screen locker or the like takes an exclusive keyboard.
            hadKeyboard_ = false;
            emit lostFocus();
        }
    });
}

void LayerOverlay::queueDraw()
{
    if (drawQueued_) return;
    drawQueued_ = true;
    // After the content's whole repaint, which may come in several events.
    QMetaObject::invokeMethod(this, [this] {
        drawQueued_ = false;
        drawPending();
    }, Qt::QueuedConnection);
}

void LayerOverlay::drawPending()
{
    QWidget* shown = content();
    if (!surface_ || !shown || pending_.isEmpty() || !surface_->canDraw()) return;
    const QRegion region = std::exchange(pending_, QRegion());
    const bool drawn = surface_->draw(region, [shown](QPainter& p, const QRegion& damage) {
        shown->render(&p, damage.boundingRect().topLeft(), damage, QWidget::DrawChildren);
    });
    if (!drawn) pending_ += region;
    else if (stage_) stage_->parentCommitted();
}

void LayerOverlay::sendMouse(QEvent::Type type, QPointF position, Qt::MouseButton button)
{
    if (!content()) return;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent event(type, position, QPointF(frame().topLeft()) + position, button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(content(), &event);
}

void LayerOverlay::sendKey(uint32_t key)
{
    if (!content()) return;
    // The seat sends Linux input codes whatever the layout: the few keys a
    // panel answers.
    const int qt = key == KEY_ESC                             ? Qt::Key_Escape
                   : key == KEY_ENTER || key == KEY_KPENTER ? Qt::Key_Return
                   : key == KEY_SPACE                         ? Qt::Key_Space
                                                              : 0;
    if (!qt) return;
    QKeyEvent press(QEvent::KeyPress, qt, Qt::NoModifier);
    QCoreApplication::sendEvent(content(), &press);
}

void LayerOverlay::showEvent(QShowEvent* event)
{
    OverlaySurface::showEvent(event);
    if (!surface_) makeSurface();
}

void LayerOverlay::hideEvent(QHideEvent* event)
{
    OverlaySurface::hideEvent(event);
    dropSurface();
    pending_ = QRegion();
}

}  // namespace lumora
