#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QVector>

#include <xcb/xcb.h>

#include <memory>
#include <optional>

class QSocketNotifier;

namespace lumora {

// Our own connection to the X server, beside Qt's: the event masks we select
// on foreign windows and the keys we grab belong to it, and its events reach
// us through `event` without a native event filter on Qt's connection.
class X11Connection final : public QObject {
    Q_OBJECT
public:
    // None when the server refuses; `display` null means $DISPLAY.
    static std::shared_ptr<X11Connection> open(const char* display = nullptr);
    ~X11Connection() override;

    xcb_connection_t* get() const { return connection_; }
    xcb_window_t root() const { return screen_->root; }
    int screenNumber() const { return screenNumber_; }
    const xcb_screen_t& screen() const { return *screen_; }

    // Interned once and cached; XCB_ATOM_NONE when the server fails.
    xcb_atom_t atom(const char* name);

    // Reads a property of 32-bit items (CARDINAL, WINDOW, ATOM); none when it
    // is missing, of another format, or the window is gone.
    std::optional<QVector<uint32_t>> cardinals(xcb_window_t window, xcb_atom_t property);
    // Adds `mask` to the events we receive from `window` (another client's
    // window: the mask is ours alone).
    void selectInput(xcb_window_t window, uint32_t mask);

    // Handles every event already queued. Call after a round trip: replies
    // can pull events off the socket without waking the notifier.
    void dispatch();
    // dispatch() soon, from the event loop; for callers that just waited
    // for a reply.
    void scheduleDispatch();
    void flush() { xcb_flush(connection_); }

    // The server's time now, for requests that must carry a fresh user
    // time (a property change on a window of ours reports it). One round
    // trip; events that arrive meanwhile are handled later, in order.
    xcb_timestamp_t serverTime();

signals:
    // Each event once, on the main thread; errors arrive with response_type 0.
    void event(const xcb_generic_event_t* event);

private:
    X11Connection(xcb_connection_t* connection, int screenNumber);

    xcb_connection_t* connection_;
    int screenNumber_;
    const xcb_screen_t* screen_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    QHash<QByteArray, xcb_atom_t> atoms_;
    xcb_window_t clock_ = XCB_WINDOW_NONE;  // ours, for serverTime()
    QList<xcb_generic_event_t*> held_;      // read by serverTime(), not yet handled
    bool dispatchQueued_ = false;
};

}  // namespace lumora
