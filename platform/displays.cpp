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

std::optional<DisplayInfo> Displays::underPointer() const
{
    const auto all = list();
    if (auto hit = displayAt(all, QCursor::pos())) return hit;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const auto& display : all) {
        if (display.screen == primary) return display;
    }
    if (!all.isEmpty()) return all.front();
    return std::nullopt;
}

}  // namespace lumora
