#include "overlays/desktop_picture.h"

#include <QPixmap>
#include <QScreen>

#include <cmath>

namespace lumora {

QImage desktopPicture(const DisplayInfo& display)
{
    QScreen* screen = display.screen;
    if (!screen) return {};
    const QPixmap whole = screen->grabWindow(0);
    if (whole.isNull()) return {};
    const qreal scale = whole.devicePixelRatio();
    const QSizeF size = QSizeF(whole.size()) / scale;
    // Some Qt versions answer with the screen, others with the whole root
    // window: place the visible frame in whichever came back.
    QPoint origin = display.visibleFrame.topLeft();
    if (std::abs(size.width() - screen->geometry().width()) < 1 &&
        std::abs(size.height() - screen->geometry().height()) < 1) {
        origin -= screen->geometry().topLeft();
    }
    const QRect wanted(QPoint(int(std::lround(origin.x() * scale)), int(std::lround(origin.y() * scale))),
                       display.visibleFrame.size() * scale);
    QImage picture = whole.toImage().copy(wanted).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(scale);
    return picture;
}

bool desktopPictureAvailable(const DisplayInfo& display)
{
    return display.screen && !display.screen->grabWindow(0, 0, 0, 1, 1).isNull();
}

}  // namespace lumora
