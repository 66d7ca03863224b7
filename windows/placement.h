#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace lumora {

// Where a window of `size` (its content) with the window manager's `frame`
// around it goes in `visible`, a display's visible frame: centred, moved in
// to stay inside, and with its title bar on screen when it is taller than
// the display. The answer is the frame's top-left, as QWidget::move wants.
//
//     window->move(placeInside(window->size(), margins, display.visibleFrame));
QPoint placeInside(QSize size, QMargins frame, const QRect& visible);

}  // namespace lumora
