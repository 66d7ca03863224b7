#include "windows/placement.h"

#include <algorithm>

namespace lumora {

QPoint placeInside(QSize size, QMargins frame, const QRect& visible)
{
    const QSize whole = size.grownBy(frame);
    // Clamped from the far edge first, so the near one wins: a window too
    // big for the display keeps its title bar and its left edge in sight.
    auto along = [](int start, int length, int extent) {
        const int centred = start + (length - extent) / 2;
        return std::max(start, std::min(centred, start + length - extent));
    };
    return {along(visible.x(), visible.width(), whole.width()), along(visible.y(), visible.height(), whole.height())};
}

}  // namespace lumora
