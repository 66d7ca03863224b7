#pragma once

// The fortune card.

#include "core/card.h"

#include <QImage>
#include <QSizeF>

namespace lumora::Ink {

// 1200 × 1500 points.
QSizeF cardSize();
// The card drawn into a new bitmap of cardSize() at `scale`. Its background
// is kept for the next card until releaseCardBackground: a card a round,
// and rounds may be days apart (7 MB a scale).
QImage card(const Card& card, double scale);
void releaseCardBackground();

}  // namespace lumora::Ink
