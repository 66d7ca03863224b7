#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>

#include <memory>

struct wl_output;
struct org_kde_plasma_window;
struct zwlr_foreign_toplevel_handle_v1;

namespace lumora {

class WaylandConnection;

// The compositor's window list, for what an ordinary Wayland client cannot
// see: whether a window is in full screen, and on which output the focused
// window is. wlroots compositors give it to every client
// (wlr-foreign-toplevel-management), KWin to programs whose desktop entry
// names the interface (plasma-window-management).
class WaylandToplevels final : public QObject {
    Q_OBJECT
public:
    explicit WaylandToplevels(std::shared_ptr<WaylandConnection> connection, QObject* parent = nullptr);
    ~WaylandToplevels() override;

    // The compositor offers a list.
    bool available() const { return available_; }
    // A window that is not minimised is in full screen.
    bool anyFullScreen() const;
    // An output of the focused window, or null.
    wl_output* activeOutput() const;
    // The focused window's title, for the tests; empty when none has the
    // focus.
    QString activeTitle() const;

signals:
    void changed();

private:
    struct Toplevel {
        zwlr_foreign_toplevel_handle_v1* handle = nullptr;
        org_kde_plasma_window* window = nullptr;
        QList<wl_output*> outputs;
        QRect geometry;  // KWin's windows: where it is, for its output
        QString title;
        bool fullScreen = false, minimized = false, activated = false;
        // What the next "done" makes true (wlroots).
        bool pendingFullScreen = false, pendingMinimized = false, pendingActivated = false;
        WaylandToplevels* list = nullptr;
    };

    void remove(Toplevel* toplevel);
    void addPlasmaWindow(org_kde_plasma_window* window);

    std::shared_ptr<WaylandConnection> connection_;
    QList<Toplevel*> toplevels_;
    bool available_ = false;

    friend struct ToplevelListeners;
};

}  // namespace lumora
