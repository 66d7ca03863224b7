#pragma once

#include <QRegion>

class QWindow;

namespace lumora {

// Window set-up that Qt's window flags do not cover. Call after the window's
// platform window exists (QWindow::create or show). Qt already covers:
// Qt::WindowStaysOnTopHint (keep above), Qt::WindowTransparentForInput
// (click-through as a whole), QWindow::setMask (the visible, bounding shape).
class WindowHelper {
public:
    virtual ~WindowHelper() = default;

    // Keeps a managed window off the task bar and the pager.
    virtual void skipTaskbarAndPager(QWindow& window) = 0;
    // Shows a managed window on every virtual desktop.
    virtual void showOnAllDesktops(QWindow& window) = 0;
    // Clicks outside `region` (window coordinates, device-independent) pass
    // to the windows below; an empty region lets every click through.
    virtual void setInputRegion(QWindow& window, const QRegion& region) = 0;
    // Undoes setInputRegion: the whole window takes clicks again.
    virtual void clearInputRegion(QWindow& window) = 0;
};

}  // namespace lumora
