#pragma once

#include <QObject>

namespace lumora {

// Whether a compositing manager runs (it owns the _NET_WM_CM_S<screen>
// selection). Without one, translucent windows show black where they should
// be clear, so overlays must shape themselves to what they paint.
class CompositorWatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isPresent() const = 0;

signals:
    // Only when the answer changes: a compositor started or stopped.
    void changed(bool present);
};

}  // namespace lumora
