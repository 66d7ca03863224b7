#pragma once

#include <QPaintDevice>
#include <QSize>

namespace lumora {

// The pixel size of whatever a painter paints on (an image, a pixmap, a widget).
QSize devicePixels(const QPaintDevice* device);

}  // namespace lumora
