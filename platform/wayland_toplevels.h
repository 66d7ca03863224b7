#pragma once

#include <QList>
#include <QObject>

#include <memory>

struct wl_output;
struct zwlr_foreign_toplevel_handle_v1;

namespace lumora {

class WaylandConnection;

// The compositor's window list (wlr-foreign-toplevel-management), for what
// an ordinary Wayland client cannot see: whether a window is in full
// screen, and on which output the focused window is.
class WaylandToplevels final : public QObject {
    Q_OBJECT
public:
    explicit WaylandToplevels(std::shared_ptr<WaylandConnection> connection, QObject* parent = nullptr);
    ~WaylandToplevels() override;

    // The compositor offers the list.
    bool available() const { return available_; }
    // A window that is not minimised is in full screen.
    bool anyFullScreen() const;
    // An output of the focused window, or null.
    wl_output* activeOutput() const;

signals:
    void changed();

private:
    struct Toplevel {
        zwlr_foreign_toplevel_handle_v1* handle = nullptr;
        QList<wl_output*> outputs;
        bool fullScreen = false, minimized = false, activated = false;
        // What the next "done" makes true.
        bool pendingFullScreen = false, pendingMinimized = false, pendingActivated = false;
    };

    std::shared_ptr<WaylandConnection> connection_;
    QList<Toplevel*> toplevels_;
    bool available_ = false;

    friend struct ToplevelListeners;
};

}  // namespace lumora
