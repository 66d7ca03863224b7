#pragma once

#include <QObject>

namespace lumora {

// Whether any window on screen is in full screen, on any display and whether
// or not it has the focus (EWMH: a mapped window of _NET_CLIENT_LIST on the
// current workspace, or on all of them, carries _NET_WM_STATE_FULLSCREEN).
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
