#pragma once

#include <QObject>

namespace lumora {

// The desktop's reduce-motion setting. Sources, first that answers wins:
// LUMORA_REDUCE_MOTION=1 or 0; the portal's org.freedesktop.appearance
// reduced-motion; GNOME's enable-animations; KDE's AnimationDurationFactor.
// Off when nothing answers.
class ReduceMotion : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isEnabled() const = 0;

signals:
    // Only when the answer changes.
    void changed(bool enabled);
};

}  // namespace lumora
