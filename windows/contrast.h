#pragma once

#include <QColor>

namespace lumora {

// The contrast ratio of two opaque colours as WCAG measures it, from 1
// (the same) to 21 (black on white).
double contrast(const QColor& a, const QColor& b);

// `colour` made darker (on a light background) or lighter (on a dark one),
// keeping its hue and saturation, until it reaches `ratio` against
// `background`; `colour` itself when it already does.
QColor readableOn(const QColor& colour, const QColor& background, double ratio = 4.5);

}  // namespace lumora
