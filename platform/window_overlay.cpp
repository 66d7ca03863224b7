#include "platform/window_overlay.h"

#include "platform/window_helper.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>
#include <QWindow>

namespace lumora {

namespace {

Qt::WindowFlags flagsFor(OverlaySurface::Kind kind)
{
    const Qt::WindowFlags common = Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint;
    if (kind == OverlaySurface::Kind::interactive) return common | Qt::WindowStaysOnTopHint;
    // Unmanaged: a managed window's frame would swallow the clicks, and only
    // the window manager would put it on every workspace.
    const Qt::WindowFlags unmanaged = common | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint;
    if (kind == OverlaySurface::Kind::covering) return unmanaged;
    return unmanaged | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus;
}

}  // namespace

Qt::WindowFlags WindowOverlay::coveringFlags()
{
    return flagsFor(Kind::covering);
}

WindowOverlay::WindowOverlay(const Setup& setup, WindowHelper* helper)
    : OverlaySurface(setup, flagsFor(setup.kind)), helper_(helper)
{
    if (!takesClicks()) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_X11DoNotAcceptFocus);
        setFocusPolicy(Qt::NoFocus);
    } else if (kind() == Kind::covering) {
        // The keyboard only when asked (takeKeyboard).
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
    } else {
        setFocusPolicy(Qt::StrongFocus);
        // Once the focus is in another of Lumora's windows, only the
        // application as a whole can lose it.
        connect(qApp, &QGuiApplication::focusWindowChanged, this, &WindowOverlay::checkFocus);
    }
}

WindowOverlay::~WindowOverlay() = default;

void WindowOverlay::present()
{
    if (kind() == Kind::interactive) {
        create();
        // Qt tells the widget of no exposure: the window itself is watched.
        if (windowHandle()) windowHandle()->installEventFilter(this);
        if (helper_ && windowHandle()) {
            helper_->skipTaskbarAndPager(*windowHandle());
            helper_->fixInPlace(*windowHandle());
        }
        setGeometry(frame());
        show();
        raise();
        activateWindow();
        // Qt's own request carries the time of the last X event it saw,
        // which window managers that prevent focus stealing may refuse.
        if (helper_ && windowHandle()) helper_->activate(*windowHandle());
        if (content()) content()->setFocus(Qt::ActiveWindowFocusReason);
        return;
    }
    setGeometry(frame());
    show();
    raise();
}

void WindowOverlay::takeKeyboard()
{
    if (kind() != Kind::covering || !isVisible()) return;
    if (helper_ && windowHandle()) helper_->focus(*windowHandle());
    if (content()) content()->setFocus(Qt::ActiveWindowFocusReason);
}

void WindowOverlay::stackBelow(OverlaySurface* above)
{
    QWindow* window = windowHandle();
    if (!window) return;
    QWindow* top = above ? above->windowHandle() : nullptr;
    if (!top) {
        raise();
    } else if (helper_) {
        // Unmanaged panels float over every managed window, the round's
        // too, unless stacked under its frame: the window manager restacks
        // only what it manages.
        helper_->stackBelow(*window, *top);
    }
}

bool WindowOverlay::isOnScreen() const
{
    return isVisible() && windowHandle() && windowHandle()->isExposed();
}

void WindowOverlay::changeEvent(QEvent* event)
{
    OverlaySurface::changeEvent(event);
    if (kind() != Kind::interactive) return;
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

bool WindowOverlay::focusIsOurs() const
{
    // Qt deactivates a window on any focus-out, a grab's included: the X
    // input focus still on one of our windows means nothing left us.
    if (!helper_ || !isVisible()) return false;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && window->handle() && helper_->hasInputFocus(*window)) return true;
    }
    return false;
}

void WindowOverlay::checkFocus()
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
            connect(grabWatch_, &QTimer::timeout, this, &WindowOverlay::checkFocus);
        }
        grabWatch_->start();
        return;
    }
    if (grabWatch_) grabWatch_->stop();
    wasActive_ = false;
    emit lostFocus();
}

bool WindowOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()) {
        emit placed();
    }
    return OverlaySurface::eventFilter(watched, event);
}

void WindowOverlay::closeEvent(QCloseEvent* event)
{
    if (kind() != Kind::interactive) {
        OverlaySurface::closeEvent(event);
        return;
    }
    // Hidden by the window manager, the round would play on unseen.
    event->ignore();
    emit dismissed();
}

}  // namespace lumora
