#pragma once

// One frame of the envelope rain and the tray icon.

#include "core/language.h"
#include "core/round.h"

#include <QImage>
#include <QPainter>
#include <QSizeF>

namespace lumora::Ink {

// Paints the round at `elapsed` seconds over whatever is below: envelopes,
// bursts of fresh catches, the newest catch's blessing card and the counter.
// A pure function of its arguments.
void drawRain(QPainter& p, QSizeF size, const Round& round, double elapsed, bool reduced, Language language);
// The 20 × 18 point monochrome envelope of the tray (a template: alpha only),
// at `scale` pixels per point.
QImage menuImage(double scale = 1);

}  // namespace lumora::Ink
