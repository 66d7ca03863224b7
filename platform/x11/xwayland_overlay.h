#pragma once

#include "platform/window_overlay.h"

#include <QList>

class QTimer;

namespace lumora {

// An overlay window through XWayland on a compositor without the layer
// shell (GNOME), where no X input shape lets a click through to a Wayland
// window. A click-through panel therefore takes the pointer, and goes as
// the pointer moves or clicks on it: a decoration until the pointer is
// likely gone (longer each time it is still there on return), a show for
// the rest of the show.
class XWaylandOverlay final : public WindowOverlay {
    Q_OBJECT
public:
    XWaylandOverlay(const Setup& setup, WindowHelper* helper);
    ~XWaylandOverlay() override;

protected:
    void contentSet(QWidget& content) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool dodges() const { return !takesClicks(); }
    void stepAside();
    void comeBack();

    QTimer* comeBack_ = nullptr;
    QList<QWidget*> bands_;  // around the panel while it is aside
    int awayMs_ = 0;      // how long the next step aside lasts
    qint64 backAt_ = 0;   // when it was last shown again (ms since the epoch)
};

}  // namespace lumora
