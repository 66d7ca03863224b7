/*
 * Images and pixmaps already report their size in physical pixels; other devices report logical
 * units, which are multiplied by the pixel ratio.
 */
#include "raster/device_pixels.h"

#include <QImage>
#include <QPixmap>

#include <cmath>

namespace lumora {

QSize devicePixels(const QPaintDevice* device)
{
    if (device->devType() == QInternal::Image) return static_cast<const QImage*>(device)->size();
    if (device->devType() == QInternal::Pixmap) return static_cast<const QPixmap*>(device)->size();
    const double dpr = device->devicePixelRatioF();
    // Rounded up: 101 at 1.5 gives 152.
    return {static_cast<int>(std::ceil(device->width() * dpr)), static_cast<int>(std::ceil(device->height() * dpr))};
}

}  // namespace lumora
