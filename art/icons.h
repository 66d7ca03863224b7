#pragma once

// The cloud scroll motif and the application icon.

#include <QColor>
#include <QPainter>

namespace lumora::Ink {

// The cloud scroll placed at (x, y) at `scale`, stroked `width` wide in its unit coordinates.
void cloud(QPainter& p, double x, double y, double scale, const QColor& ink, double width);
// The app icon filling the square (0, 0)–(size, size).
void appIcon(QPainter& p, double size);

}  // namespace lumora::Ink
