#pragma once

#include <QPainterPath>

namespace lumora {

// The four-pointed star in unit coordinates (2 tall, 1.58 wide), centred on
// (0, 0): the sparkle Ink draws and FireworksRaster stamps.
const QPainterPath& sparklePath();

}  // namespace lumora
