#pragma once

// One frame of a fireworks show.

#include "core/fireworks.h"

#include <QPainter>
#include <QSizeF>

namespace lumora::Ink {

// Paints the show at `time` seconds over a transparent background: rockets,
// bursts and sparks. A pure function of its arguments.
void fireworks(QPainter& p, const Fireworks& show, double time, QSizeF size, bool reduced);

}  // namespace lumora::Ink
