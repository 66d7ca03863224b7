#pragma once

// One frame of the envelope rain and the tray icon.

#include "core/language.h"
#include "core/round.h"

#include <QImage>
#include <QPainter>
#include <QSizeF>
#include <QString>

#include <cstddef>
#include <vector>

namespace lumora::Ink {

// Paints the round at `elapsed` seconds over whatever is below: envelopes,
// bursts of fresh catches, the newest catch's blessing card and the counter.
// A pure function of its arguments. Main thread only: bursts, coins, the
// card and envelopes held still (reduced motion) are copied from
// pre-rendered sprites kept until releaseRainSprites (at most 64 MB, least
// recently used first out).
void drawRain(QPainter& p, QSizeF size, const Round& round, double elapsed, bool reduced, Language language);
// Lets go of drawRain's sprites, for a program that draws no rain for a
// long while (between rounds). Main thread only.
void releaseRainSprites();
// The bytes drawRain's sprites hold now, for measurements. Main thread only.
std::size_t rainSpriteBytes();
// The same frame with every figure painted from its paths. drawRain copies
// bursts and the card from sprites of the same pixels (placed to the nearest
// device pixel); this is the reference it is measured and tested against.
void drawRainDirect(QPainter& p, QSizeF size, const Round& round, double elapsed, bool reduced, Language language);
// Where drawRain paints at `elapsed`, in points: one rectangle for each
// envelope, burst, the blessing card and the counter, each holding every
// pixel the figure may touch (antialiasing included). Everything outside
// their union is left as it was.
std::vector<QRectF> rainBounds(QSizeF size, const Round& round, double elapsed, bool reduced);
// The counter's rectangle among them: the same on every frame.
QRectF rainCounterBounds(QSizeF size);
// The counter's line: "7 caught    ·    Esc to finish", "接住 7 个    ·    Esc 结束", …
QString rainCounterText(std::size_t caught, Language language);
// The tray's monochrome envelope (a template: alpha only) of `menuSize`
// points, at `scale` pixels per point: 60 × 54 pixels by default, sharp on
// dense panels.
inline constexpr QSizeF menuSize(20, 18);
inline constexpr double menuScale = 3;
QImage menuImage(double scale = menuScale);

}  // namespace lumora::Ink
