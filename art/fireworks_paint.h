#pragma once

// The two ways Ink::fireworks paints a frame, apart so that tests and
// benchmarks can hold them side by side.

#include "core/fireworks.h"
#include "raster/fireworks_raster.h"

#include <QPainter>
#include <QSizeF>

namespace lumora::Ink {

// Shape by shape through QPainter: works on any painter, and is the reference
// for the rasterised path.
void fireworksPlain(QPainter& p, const Fireworks& show, double time, QSizeF size, bool reduced);
// The same shapes rasterised straight into the pixels of the image `p` paints
// on, with up to `threads` threads, always antialiased. Returns false,
// painting nothing, when the painter is not a plain source-over painter on an
// RGB32 or premultiplied ARGB32 image under a translation and uniform scale
// without a clip (a widget's painter, for one).
bool fireworksRaster(QPainter& p, const Fireworks& show, double time, QSizeF size, bool reduced, int threads,
                     FireworksRaster::Lanes lanes = FireworksRaster::Lanes::vector);

}  // namespace lumora::Ink
