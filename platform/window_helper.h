#pragma once

#include <QByteArray>

class QWindow;

namespace lumora {

// What the desktop gave the process that asked for a window (a launcher, a
// dock, a desktop entry's action) so that the window may take the focus:
// an X11 startup id and a Wayland activation token. Printable text when set;
// each is used once.
struct LaunchTokens {
    QByteArray startupId;        // DESKTOP_STARTUP_ID
    QByteArray activationToken;  // XDG_ACTIVATION_TOKEN
};

// Window set-up that Qt's window flags do not cover. Call after the window's
// platform window exists (QWindow::create or show). Qt already covers:
// Qt::WindowStaysOnTopHint (keep above), Qt::WindowTransparentForInput
// (click-through as a whole), QWindow::setMask (the visible, bounding shape).
class WindowHelper {
public:
    virtual ~WindowHelper() = default;

    // Keeps a managed window off the task bar and the pager.
    virtual void skipTaskbarAndPager(QWindow& window) = 0;
    // Offers the user no way to move, resize or minimise a managed window;
    // closing stays possible. Call before the window is first shown.
    virtual void fixInPlace(QWindow& window) = 0;
    // Asks the window manager to offer moving and closing a window of fixed
    // size, and no resizing, minimising or maximising. Call once the
    // platform window exists and before it is first shown.
    virtual void fixSize(QWindow&) {}
    // Asks the window manager to give a shown window the focus now, with a
    // fresh server time as its user time, as a pager would: window managers
    // that prevent focus stealing honour that, whatever input Qt saw last.
    virtual void activate(QWindow& window) = 0;
    // Whether the X input focus is on `window`. Another client's keyboard
    // grab leaves the focus where it was, so a window that Qt reports
    // inactive but that still has the focus has not lost it to another
    // application.
    virtual bool hasInputFocus(QWindow& window) = 0;
    // Gives an unmanaged, shown `window` the keyboard focus now, with a
    // fresh server time (the window manager has no part in it). When the
    // window goes, the focus falls back to the window manager's choice.
    virtual void focus(QWindow& window) = 0;
    // Names the launch a window opens for, before it is first shown (X11:
    // its _NET_STARTUP_ID, which the window manager reads as it maps it).
    // Call once its platform window exists.
    virtual void prepareLaunched(QWindow& window, const LaunchTokens& launch) = 0;
    // After the window's first showing: asks for the focus with the
    // launch's right to it (Wayland: xdg_activation_v1 with the token, once
    // the surface is mapped) and tells the desktop the launch has its window
    // (X11: the startup notification's "remove"). Without tokens, the
    // toolkit's own request.
    virtual void activateLaunched(QWindow& window, const LaunchTokens& launch) = 0;
    // Ends a launch that opens no window, so the launcher stops showing it
    // as starting (X11: the "remove" message).
    virtual void endLaunch(const LaunchTokens& launch) = 0;
    // Stacks an unmanaged `window` directly below the window manager's frame
    // of `above` (or `above` itself when unmanaged).
    virtual void stackBelow(QWindow& window, QWindow& above) = 0;
};

}  // namespace lumora
