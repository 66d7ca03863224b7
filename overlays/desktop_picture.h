#pragma once

#include "platform/displays.h"

#include <QImage>

namespace lumora {

// What `display` shows inside its visible frame now, at its device pixel
// ratio; null when the display server gives no picture. Without a
// compositor a window cannot be translucent: the round and the fireworks
// paint this still under themselves instead.
QImage desktopPicture(const DisplayInfo& display);

// Whether `display` gives a picture at all, at the cost of one pixel: asked
// before promising a show whose still is taken a moment later.
bool desktopPictureAvailable(const DisplayInfo& display);

}  // namespace lumora
