/*
 * Reports Qt's screens and folds their arrivals, removals and geometry or density changes into one
 * changed() signal without details. Nothing is cached: list() asks Qt afresh, so listeners call it
 * again after each signal.
 */
#include "platform/qt_displays.h"

#include <QGuiApplication>

namespace lumora {

QtDisplays::QtDisplays(QObject* parent) : Displays(parent)
{
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watch(screen);
        emit changed();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &Displays::changed);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &Displays::changed);
    // Screens already present send no screenAdded, so they are hooked up here.
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
}

void QtDisplays::watch(QScreen* screen)
{
    connect(screen, &QScreen::geometryChanged, this, &Displays::changed);
    connect(screen, &QScreen::availableGeometryChanged, this, &Displays::changed);
    connect(screen, &QScreen::physicalDotsPerInchChanged, this, &Displays::changed);
}

QList<DisplayInfo> QtDisplays::list() const
{
    QList<DisplayInfo> result;
    for (QScreen* screen : QGuiApplication::screens()) {
        // The QScreen pointer stays owned by Qt and is valid only while that screen exists.
        result.append({screen->name(), screen->geometry(), screen->availableGeometry(),
                       screen->devicePixelRatio(), screen});
    }
    return result;
}

}  // namespace lumora
