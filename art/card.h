#pragma once

// The fortune card.

#include "core/card.h"

#include <QImage>
#include <QSizeF>

namespace lumora::Ink {

// 1200 × 1500 points.
QSizeF cardSize();
// The card drawn into a new bitmap of cardSize() at `scale`.
QImage card(const Card& card, double scale);

}  // namespace lumora::Ink
