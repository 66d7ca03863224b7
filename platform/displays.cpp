/*
 * Picks one display from a list by a point, falling back to Qt's primary screen and then the first
 * entry; the pointer lookup runs the same search over whatever list() returns.
 */
#include "platform/displays.h"

#include <QCursor>
#include <QGuiApplication>

namespace lumora {

std::optional<DisplayInfo> displayAt(const QList<DisplayInfo>& displays, QPoint point)
{
    for (const auto& display : displays) {
        if (display.frame.contains(point)) return display;
    }
    return std::nullopt;
}

std::optional<DisplayInfo> displayAtOrPrimary(const QList<DisplayInfo>& displays, std::optional<QPoint> point)
{
    if (point) {
        if (auto hit = displayAt(displays, *point)) return hit;
    }
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const auto& display : displays) {
        if (display.screen == primary) return display;
    }
    // Reached when no entry refers to Qt's primary screen.
    if (!displays.isEmpty()) return displays.front();
    return std::nullopt;
}

std::optional<DisplayInfo> Displays::underPointer() const
{
    return displayAtOrPrimary(list(), QCursor::pos());
}

}  // namespace lumora
