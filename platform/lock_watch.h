#pragma once

#include <QObject>

namespace lumora {

// Whether the session is locked or the screen saver is active: then nothing
// of Lumora may be on screen, since unmanaged overlays could cover an X11
// screen locker.
class LockWatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isLocked() const = 0;

signals:
    // Only when the answer changes.
    void changed(bool locked);
};

}  // namespace lumora
