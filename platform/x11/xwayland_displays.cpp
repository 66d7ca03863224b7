/*
 * Remembers where the latest click or key press happened, seen through an application-wide event
 * filter, and picks the display in use from that point.
 */
#include "platform/x11/xwayland_displays.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>

namespace lumora {

XWaylandDisplays::XWaylandDisplays(std::unique_ptr<Displays> x11, QObject* parent)
    : Displays(parent), x11_(std::move(x11))
{
    connect(x11_.get(), &Displays::changed, this, &Displays::changed);
    qApp->installEventFilter(this);
}

bool XWaylandDisplays::eventFilter(QObject* watched, QEvent* event)
{
    // Only then is XWayland's pointer known to be fresh.
    if (event->type() == QEvent::MouseButtonPress) {
        lastInput_ = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    } else if (event->type() == QEvent::KeyPress && watched->isWindowType()) {
        // A key press carries no position, so the cursor is asked. The window test skips the same
        // key's further delivery to widgets.
        lastInput_ = QCursor::pos();
    }
    return Displays::eventFilter(watched, event);
}

std::optional<DisplayInfo> XWaylandDisplays::underPointer() const
{
    return displayAtOrPrimary(list(), lastInput_);
}

}  // namespace lumora
