#pragma once

#include <QObject>

namespace lumora {

// Whether the active window is in full screen (EWMH: the window named by
// _NET_ACTIVE_WINDOW carries _NET_WM_STATE_FULLSCREEN).
class FullScreenWatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isFullScreen() const = 0;

signals:
    // Only when the answer changes.
    void changed(bool fullScreen);
};

}  // namespace lumora
