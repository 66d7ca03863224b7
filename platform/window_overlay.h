#pragma once

#include "platform/overlay_surface.h"

class QTimer;

namespace lumora {

class WindowHelper;

// An overlay panel as a top-level window of Qt's platform: an X window on
// X11 (and under XWayland), with the window helper's hints.
//
// The click-through kinds are unmanaged: the window manager never sees
// them, so they are on every workspace, above managed windows, never take
// focus, and every click passes through them. The covering kind is
// unmanaged too but takes the clicks on it. The interactive kind is a
// managed, frameless, stays-on-top window.
class WindowOverlay : public OverlaySurface {
    Q_OBJECT
public:
    // `helper` may be null (no task-bar hints, stacking or focus requests).
    WindowOverlay(const Setup& setup, WindowHelper* helper);
    ~WindowOverlay() override;

    void present() override;
    void takeKeyboard() override;
    void stackBelow(OverlaySurface* above) override;
    bool isOnScreen() const override;

protected:
    // Flags of an unmanaged panel that takes the pointer (for sensors).
    static Qt::WindowFlags coveringFlags();

    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void checkFocus();
    bool focusIsOurs() const;

    WindowHelper* helper_;
    bool wasActive_ = false;
    QTimer* grabWatch_ = nullptr;  // while a grab holds the keyboard
};

}  // namespace lumora
