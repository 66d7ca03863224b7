#include "platform/null_services.h"

#include <QGuiApplication>

namespace lumora {

std::optional<bool> reduceMotionOverride()
{
    const QByteArray value = qgetenv("LUMORA_REDUCE_MOTION");
    if (value == "1") return true;
    if (value == "0") return false;
    return std::nullopt;
}

QtDisplays::QtDisplays(QObject* parent) : Displays(parent)
{
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watch(screen);
        emit changed();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &Displays::changed);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &Displays::changed);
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
        result.append({screen->name(), screen->geometry(), screen->availableGeometry(),
                       screen->devicePixelRatio(), screen});
    }
    return result;
}

NullReduceMotion::NullReduceMotion(QObject* parent)
    : ReduceMotion(parent), enabled_(reduceMotionOverride().value_or(false))
{
}

}  // namespace lumora
