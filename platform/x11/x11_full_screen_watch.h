#pragma once

#include "platform/full_screen_watch.h"

#include <xcb/xcb.h>

#include <QHash>

#include <memory>
#include <optional>

namespace lumora {

class X11Connection;

// Keeps what it needs of every managed window (mapped, full screen, hidden,
// workspace) and updates one window at a time from its property and
// structure events; the answer itself costs no round trip.
class X11FullScreenWatch final : public FullScreenWatch {
public:
    explicit X11FullScreenWatch(std::shared_ptr<X11Connection> x11, QObject* parent = nullptr);
    bool isFullScreen() const override { return fullScreen_; }

private:
    struct Client {
        bool mapped = false;
        bool fullScreen = false;
        bool hidden = false;                // minimised (_NET_WM_STATE_HIDDEN)
        std::optional<uint32_t> desktop;    // _NET_WM_DESKTOP; none: not said
    };

    void handle(const xcb_generic_event_t* event);
    void readClients();
    void readState(xcb_window_t window, Client& client);
    void readDesktop(xcb_window_t window, Client& client);
    void readMapped(xcb_window_t window, Client& client);
    void readCurrentDesktop();
    void decide();

    std::shared_ptr<X11Connection> x11_;
    xcb_atom_t clientListAtom_;
    xcb_atom_t currentDesktopAtom_;
    xcb_atom_t desktopAtom_;
    xcb_atom_t stateAtom_;
    xcb_atom_t fullScreenAtom_;
    xcb_atom_t hiddenAtom_;
    QHash<xcb_window_t, Client> clients_;
    std::optional<uint32_t> currentDesktop_;
    bool fullScreen_ = false;
};

}  // namespace lumora
