#pragma once

#include "platform/window_helper.h"

#include <xcb/xcb.h>

#include <memory>

namespace lumora {

class X11Connection;

// Speaks through Qt's own connection, so each request follows the creation
// of the window it names.
class X11WindowHelper final : public WindowHelper {
public:
    X11WindowHelper(std::shared_ptr<X11Connection> x11, xcb_connection_t* qtConnection);

    void skipTaskbarAndPager(QWindow& window) override;
    void fixInPlace(QWindow& window) override;
    void fixSize(QWindow& window) override;
    void activate(QWindow& window) override;
    bool hasInputFocus(QWindow& window) override;
    void focus(QWindow& window) override;
    void prepareLaunched(QWindow& window, const LaunchTokens& launch) override;
    void activateLaunched(QWindow& window, const LaunchTokens& launch) override;
    void endLaunch(const LaunchTokens& launch) override;
    void stackBelow(QWindow& window, QWindow& above) override;

private:
    // The startup-notification message `message` to every listener on the
    // root window, in the protocol's pieces of 20 bytes.
    void sendStartupMessage(const QByteArray& message);
    void sendToWindowManager(xcb_window_t window, xcb_atom_t type, const uint32_t (&data)[5]);
    // The child of the root that holds `window` (its frame when managed).
    xcb_window_t topLevel(xcb_window_t window);

    std::shared_ptr<X11Connection> x11_;  // for atoms; they are the server's, not a connection's
    xcb_connection_t* qt_;
};

}  // namespace lumora
