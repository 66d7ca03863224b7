#pragma once

#include <QPoint>
#include <QProcess>
#include <QList>
#include <QRect>
#include <QString>

#include <cstdint>

struct wl_display;
struct wl_registry;
struct org_kde_kwin_fake_input;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;

namespace lumora::test {

// Clicks and keys as a user's, through the compositor's own test input:
// wlroots' virtual pointer (sway), KWin's fake input, Mutter's remote
// desktop (GNOME Shell). One device for the whole run: every new one is a
// new seat device the compositor announces.
class WaylandInput {
public:
    // The run's input, or null where the compositor offers none.
    static WaylandInput* get();
    ~WaylandInput();

    // `at` in the compositor's logical layout (Qt's global coordinates).
    bool click(QPoint at);
    bool moveTo(QPoint at);
    // A key pressed and released: `name` as xkbcommon names it ("Escape"),
    // `code` its Linux input code (KEY_ESC).
    bool key(const QString& name, uint32_t code);

private:
    WaylandInput() = default;
    bool button(bool pressed);
    bool sync();
    bool startRemoteDesktop();

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    zwlr_virtual_pointer_manager_v1* pointers_ = nullptr;
    zwlr_virtual_pointer_v1* pointer_ = nullptr;
    org_kde_kwin_fake_input* fake_ = nullptr;
    uint32_t time_ = 0;
    // A keyboard held for the whole run: without one the seat has no
    // keyboard, and the first key of each new device would be lost.
    QProcess keyboard_;
    // Mutter: the remote desktop session, and a stream per monitor for
    // absolute positions.
    QString remoteSession_;
    QList<std::pair<QRect, QString>> streams_;

    friend struct WaylandInputListeners;
};

}  // namespace lumora::test
