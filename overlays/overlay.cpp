#include "overlays/overlay.h"

#include "platform/displays.h"
#include "platform/layer_surface.h"
#include "platform/platform.h"
#include "platform/window_helper.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <linux/input-event-codes.h>

#include <algorithm>
#include <vector>

namespace lumora {

namespace {

Qt::WindowFlags flagsFor(Overlay::Kind kind)
{
    const Qt::WindowFlags common = Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint;
    if (kind == Overlay::Kind::interactive) return common | Qt::WindowStaysOnTopHint;
    // Unmanaged: a managed window's frame would swallow the clicks, and only
    // the window manager would put it on every workspace.
    const Qt::WindowFlags unmanaged = common | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint;
    if (kind == Overlay::Kind::covering) return unmanaged;
    return unmanaged | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus;
}

// Pixels at least this opaque (of 255) belong to a shaped window; fainter
// ones (soft shadows, the edges' antialiasing) would show as dark fringes.
constexpr int kOpaqueEnough = 128;

}  // namespace

Overlay::Overlay(const QRect& frame, Kind kind, QScreen* screen, WindowHelper* helper)
    : QWidget(nullptr, flagsFor(kind)), kind_(kind), frame_(frame), helper_(helper)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    if (kind == Kind::clickThrough) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_X11DoNotAcceptFocus);
        setFocusPolicy(Qt::NoFocus);
    } else if (kind == Kind::covering) {
        // The keyboard only when asked (takeKeyboard).
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
    } else {
        setFocusPolicy(Qt::StrongFocus);
        // Once the focus is in another of Lumora's windows, only the
        // application as a whole can lose it.
        connect(qApp, &QGuiApplication::focusWindowChanged, this, &Overlay::checkFocus);
    }
    if (screen) setScreen(screen);
    setGeometry(frame);
    setFixedSize(frame.size());
}

Overlay::~Overlay()
{
    qDeleteAll(bands_);
}

void Overlay::setContent(QWidget* content)
{
    if (content_) delete content_;
    content_ = content;
    if (!content) return;
    content->setParent(this);
    content->setGeometry(rect());
    if (wayland_ || dodge_) content->installEventFilter(this);
    if (dodge_) content->setMouseTracking(true);
    content->show();
}

namespace {

// Around a panel that stepped aside, bands this wide tell when the pointer
// is out of its area (points). Without word from them it comes back after
// kFirstAway, doubled each time the pointer is still there, up to
// kLongestAway (ms).
constexpr int kBand = 12;
constexpr int kFirstAway = 5000;
constexpr int kLongestAway = 60000;
constexpr qint64 kSoon = 1000;

// The parts of a ring `width` wide around `frame` that are on a screen.
QList<QRect> ringAround(const QRect& frame, int width)
{
    const QRect outer = frame.adjusted(-width, -width, width, width);
    const QRect sides[] = {
        QRect(outer.left(), outer.top(), outer.width(), width),
        QRect(outer.left(), frame.bottom() + 1, outer.width(), width),
        QRect(outer.left(), frame.top(), width, frame.height()),
        QRect(frame.right() + 1, frame.top(), width, frame.height()),
    };
    QList<QRect> ring;
    for (const QRect& side : sides) {
        for (const QScreen* screen : QGuiApplication::screens()) {
            const QRect part = side & screen->geometry();
            if (!part.isEmpty()) ring.append(part);
        }
    }
    return ring;
}

}  // namespace

void Overlay::dodgePointer(Dodge dodge)
{
    if (kind_ != Kind::clickThrough) return;
    dodge_ = dodge;
    // A real input area: the pointer's arrival is the signal.
    setWindowFlag(Qt::WindowTransparentForInput, false);
    // A content that lets mouse events through leaves them to the panel.
    setMouseTracking(true);
    installEventFilter(this);
    if (content_) {
        content_->setMouseTracking(true);
        content_->installEventFilter(this);
    }
}

void Overlay::stepAside()
{
    if (!isVisible()) return;
    hide();
    if (dodge_ != Dodge::whileNear) return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    awayMs_ = backAt_ && now - backAt_ < kSoon ? std::min(awayMs_ * 2, kLongestAway) : kFirstAway;
    if (!comeBack_) {
        comeBack_ = new QTimer(this);
        comeBack_->setSingleShot(true);
        connect(comeBack_, &QTimer::timeout, this, &Overlay::comeBack);
        // Invisible and unmanaged, taking the pointer: the sensors.
        for (const QRect& r : ringAround(frame_, kBand)) {
            auto* band = new QWidget(nullptr, flagsFor(Kind::covering) | Qt::WindowDoesNotAcceptFocus);
            band->setAttribute(Qt::WA_TranslucentBackground);
            band->setAttribute(Qt::WA_ShowWithoutActivating);
            band->setMouseTracking(true);
            band->setGeometry(r);
            band->installEventFilter(this);
            bands_.append(band);
        }
    }
    for (QWidget* band : std::as_const(bands_)) band->show();
    comeBack_->start(awayMs_);
}

void Overlay::comeBack()
{
    if (comeBack_) comeBack_->stop();
    for (QWidget* band : std::as_const(bands_)) band->hide();
    backAt_ = QDateTime::currentMSecsSinceEpoch();
    show();
    raise();
    emit returned();
}

Overlay* Overlay::make(Platform& platform, const QRect& frame, Kind kind, const DisplayInfo& display,
                       bool overPanels)
{
    auto* overlay = new Overlay(frame, kind, display.screen, &platform.windows());
    if (platform.wayland()) overlay->placeOnLayerShell(platform.wayland(), &display, overPanels);
    return overlay;
}

void Overlay::placeOnLayerShell(std::shared_ptr<WaylandConnection> connection, const DisplayInfo* display,
                                bool overPanels)
{
    wayland_ = std::move(connection);
    output_ = display ? display->name : QString();
    margin_ = display ? frame_.topLeft() - (overPanels ? display->frame : display->visibleFrame).topLeft() : QPoint();
    overPanels_ = overPanels;
    // Qt makes no window of it; the content's paint events still come.
    setAttribute(Qt::WA_DontShowOnScreen);
    if (content_) content_->installEventFilter(this);
}

qreal Overlay::deviceScale(const QWidget& content)
{
    const auto* overlay = qobject_cast<const Overlay*>(content.window());
    if (overlay && overlay->surface_) return overlay->surface_->scale();
    return content.devicePixelRatioF();
}

void Overlay::makeSurface()
{
    const WaylandOutput* output = output_.isEmpty() ? nullptr : wayland_->outputNamed(output_);
    // The output went while the panel was being made: the owner hangs anew.
    if (!output_.isEmpty() && !output) return;
    LayerSurface::Setup setup;
    setup.output = output;
    setup.layer = kind_ == Kind::interactive ? LayerSurface::Layer::overlay : LayerSurface::Layer::top;
    setup.place = QRect(margin_, frame_.size());
    setup.overPanels = overPanels_;
    setup.takesPointer = kind_ != Kind::clickThrough;
    setup.takesKeyboard = kind_ == Kind::interactive;
    surface_ = std::make_unique<LayerSurface>(wayland_, setup);
    LayerSurface* surface = surface_.get();
    connect(surface, &LayerSurface::configured, this, [this] {
        pending_ = rect();
        queueDraw();
        if (kind_ == Kind::interactive) emit placed();
    });
    connect(surface, &LayerSurface::ready, this, &Overlay::drawPending);
    connect(surface, &LayerSurface::closed, this, [this] {
        surface_.reset();
        if (kind_ == Kind::interactive) emit dismissed();
    });
    if (kind_ == Kind::clickThrough) return;
    connect(surface, &LayerSurface::pressed, this,
            [this](QPointF at, Qt::MouseButton button) { sendMouse(QEvent::MouseButtonPress, at, button); });
    connect(surface, &LayerSurface::released, this,
            [this](QPointF at, Qt::MouseButton button) { sendMouse(QEvent::MouseButtonRelease, at, button); });
    connect(surface, &LayerSurface::moved, this,
            [this](QPointF at) { sendMouse(QEvent::MouseMove, at, Qt::NoButton); });
    connect(surface, &LayerSurface::keyPressed, this, &Overlay::sendKey);
    connect(surface, &LayerSurface::keyboardFocusChanged, this, [this](bool has) {
        if (has) {
            hadKeyboard_ = true;
        } else if (hadKeyboard_ && kind_ == Kind::interactive) {
            // Only a screen locker or the like takes an exclusive keyboard.
            hadKeyboard_ = false;
            emit lostFocus();
        }
    });
}

void Overlay::queueDraw()
{
    if (drawQueued_) return;
    drawQueued_ = true;
    // After the content's whole repaint, which may come in several events.
    QMetaObject::invokeMethod(this, [this] {
        drawQueued_ = false;
        drawPending();
    }, Qt::QueuedConnection);
}

void Overlay::drawPending()
{
    if (!surface_ || !content_ || pending_.isEmpty() || !surface_->canDraw()) return;
    const QRegion region = std::exchange(pending_, QRegion());
    rendering_ = true;
    const bool drawn = surface_->draw(region, [this](QPainter& p, const QRegion& damage) {
        content_->render(&p, damage.boundingRect().topLeft(), damage, QWidget::DrawChildren);
    });
    rendering_ = false;
    if (!drawn) pending_ += region;
}

void Overlay::sendMouse(QEvent::Type type, QPointF position, Qt::MouseButton button)
{
    if (!content_) return;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent event(type, position, QPointF(frame_.topLeft()) + position, button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(content_, &event);
}

void Overlay::sendKey(uint32_t key)
{
    if (!content_) return;
    const int qt = key == KEY_ESC                             ? Qt::Key_Escape
                   : key == KEY_ENTER || key == KEY_KPENTER ? Qt::Key_Return
                   : key == KEY_SPACE                         ? Qt::Key_Space
                                                              : 0;
    if (!qt) return;
    QKeyEvent press(QEvent::KeyPress, qt, Qt::NoModifier);
    QCoreApplication::sendEvent(content_, &press);
}

void Overlay::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (wayland_ && !surface_) makeSurface();
}

void Overlay::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    surface_.reset();
    pending_ = QRegion();
}

void Overlay::present()
{
    if (wayland_) {
        setGeometry(frame_);
        show();
        return;
    }
    if (kind_ == Kind::interactive) {
        create();
        // Qt tells the widget of no exposure: the window itself is watched.
        if (windowHandle()) windowHandle()->installEventFilter(this);
        if (helper_ && windowHandle()) {
            helper_->skipTaskbarAndPager(*windowHandle());
            helper_->fixInPlace(*windowHandle());
        }
        setGeometry(frame_);
        show();
        raise();
        activateWindow();
        // Qt's own request carries the time of the last X event it saw,
        // which window managers that prevent focus stealing may refuse.
        if (helper_ && windowHandle()) helper_->activate(*windowHandle());
        if (content_) content_->setFocus(Qt::ActiveWindowFocusReason);
        return;
    }
    setGeometry(frame_);
    show();
    raise();
}

void Overlay::takeKeyboard()
{
    if (kind_ != Kind::covering || !isVisible()) return;
    if (helper_ && windowHandle()) helper_->focus(*windowHandle());
    if (content_) content_->setFocus(Qt::ActiveWindowFocusReason);
}

QRegion Overlay::opaqueRegion(const QImage& picture)
{
    const qreal scale = picture.devicePixelRatio() > 0 ? picture.devicePixelRatio() : 1;
    const QImage pixels = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = int(pixels.width() / scale);
    const int height = int(pixels.height() / scale);
    // One band per point row, sampled at the centre of each point: the
    // bands follow the rules of QRegion::setRects (sorted, never abutting).
    std::vector<int> columns(size_t(std::max(width, 0)));
    for (int x = 0; x < width; ++x) columns[size_t(x)] = std::min(int((x + 0.5) * scale), pixels.width() - 1);
    std::vector<QRect> rects;
    for (int y = 0; y < height; ++y) {
        const int row = std::min(int((y + 0.5) * scale), pixels.height() - 1);
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(row));
        int start = -1;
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

bool Overlay::shapeTo(const QImage& picture)
{
    const QRegion region = opaqueRegion(picture);
    shapeWindow(*this, region);
    return !region.isEmpty();
}

void shapeWindow(QWidget& window, const QRegion& region)
{
    window.setMask(region.isEmpty() ? QRegion(0, 0, 1, 1) : region);
}

void Overlay::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (kind_ != Kind::interactive) return;
    if (event->type() == QEvent::WindowStateChange && isMinimized()) {
        emit dismissed();
        return;
    }
    if (event->type() != QEvent::ActivationChange) return;
    if (isActiveWindow()) {
        wasActive_ = true;
        if (grabWatch_) grabWatch_->stop();
        emit placed();
        return;
    }
    checkFocus();
}

bool Overlay::focusIsOurs() const
{
    // Qt deactivates a window on any focus-out, a grab's included: the X
    // input focus still on one of our windows means nothing left us.
    if (!helper_ || !isVisible()) return false;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && window->handle() && helper_->hasInputFocus(*window)) return true;
    }
    return false;
}

bool Overlay::eventFilter(QObject* watched, QEvent* event)
{
    if (dodge_ && bands_.contains(watched)) {
        // The pointer is at the edge, outside the panel's area.
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress) {
            comeBack();
            return true;
        }
    }
    if (dodge_ && (watched == content_ || watched == this)) {
        // Motion, not crossing: XWayland keeps the last pointer position it
        // saw, and a window mapped over that stale place is "entered" though
        // the pointer is elsewhere.
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseMove || type == QEvent::MouseButtonPress) {
            stepAside();
            return true;
        }
    }
    if (wayland_ && watched == content_ && event->type() == QEvent::Paint && !rendering_) {
        // Drawn into the layer surface instead, when it can take a frame.
        if (surface_) {
            pending_ += static_cast<QPaintEvent*>(event)->region().translated(content_->pos());
            queueDraw();
        }
        return true;
    }
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()) {
        emit placed();
    }
    return QWidget::eventFilter(watched, event);
}

void Overlay::checkFocus()
{
    if (!wasActive_ || isActiveWindow()) return;
    // Lumora's own windows (the settings, the card, the tray menu) do not
    // end the round: only another application does.
    if (QGuiApplication::focusWindow() || QApplication::activePopupWidget()) {
        if (grabWatch_) grabWatch_->stop();
        return;
    }
    if (focusIsOurs()) {
        if (!grabWatch_) {
            grabWatch_ = new QTimer(this);
            // While the grab lasts, the focus could still move elsewhere
            // without Qt saying so again (ms).
            grabWatch_->setInterval(250);
            connect(grabWatch_, &QTimer::timeout, this, &Overlay::checkFocus);
        }
        grabWatch_->start();
        return;
    }
    if (grabWatch_) grabWatch_->stop();
    wasActive_ = false;
    emit lostFocus();
}

void Overlay::closeEvent(QCloseEvent* event)
{
    if (kind_ != Kind::interactive) {
        QWidget::closeEvent(event);
        return;
    }
    // Hidden by the window manager, the round would play on unseen.
    event->ignore();
    emit dismissed();
}

void Overlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (content_) content_->setGeometry(rect());
}

}  // namespace lumora
