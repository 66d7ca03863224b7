#pragma once

// The red envelope and its ornaments, each drawn around (0, 0) in its own
// coordinates; callers place them.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>

namespace lumora::Ink {

// The envelope, body 100 × 130 centred on (0, 0); the open one shows its letter.
void envelope(QPainter& p, bool open);
// The gold coin placed at (x, y), turned by `angle`, radius r.
void coin(QPainter& p, double x, double y, double r, double angle);
// The five-petal blossom placed at (x, y) at scale r / 10.
void blossom(QPainter& p, double x, double y, double r, const QColor& ink, const QColor& centre);
// The fish-scale pattern with cells `step` wide, clipped to `rect`.
void scales(QPainter& p, const QRectF& rect, double step, const QColor& ink);
// The closed envelope rendered once at scale 2 into 114 × 150 points, centred;
// drawn into (−57, −75, 114, 150) it coincides with a direct envelope draw.
const QImage& packetImage();

}  // namespace lumora::Ink
