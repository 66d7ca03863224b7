/*
 * Reads the reduced motion override from the environment and gives the null services their few
 * non-trivial bodies.
 */
#include "platform/null_services.h"

#include <QWindow>

namespace lumora {

std::optional<bool> reduceMotionOverride()
{
    const QByteArray value = qgetenv("LUMORA_REDUCE_MOTION");
    if (value == "1") return true;
    if (value == "0") return false;
    return std::nullopt;
}

// Read once: later changes to the variable go unnoticed.
NullReduceMotion::NullReduceMotion(QObject* parent)
    : ReduceMotion(parent), enabled_(reduceMotionOverride().value_or(false))
{
}

void NullWindowHelper::activateLaunched(QWindow& window, const LaunchTokens&)
{
    window.requestActivate();
}

}  // namespace lumora
