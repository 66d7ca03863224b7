#pragma once

#include <QEvent>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class QScreen;

namespace lumora {

struct DisplayInfo;
class LayerSurface;
class Platform;
class WaylandConnection;
class WindowHelper;

// The one borderless window of everything Lumora draws over the desktop.
//
// The click-through kind (lanterns, scrolls, fireworks) is unmanaged: the
// window manager never sees it, so it is on every workspace, above managed
// windows, never takes focus, and every click passes through it. The
// covering kind (fireworks over a still of the desktop, without a
// compositor) is unmanaged too but takes the clicks on it, and the keyboard
// when its owner asks. The interactive kind (a round) is a managed,
// frameless, stays-on-top window that takes focus, clicks and Esc, stays off
// the task bar and offers the user no moving, resizing or minimising.
//
// On a Wayland compositor with the layer shell the panel is a layer surface
// instead of a window: the decorations and fireworks in the top layer
// without input, the round in the overlay layer with the pointer and the
// keyboard. The content paints as ever; what it asks to repaint is drawn
// into the surface's buffers.
class Overlay : public QWidget {
    Q_OBJECT
public:
    enum class Kind { clickThrough, covering, interactive };

    // `frame` in Qt's global coordinates (device-independent, y down) on
    // `screen`; `helper` may be null (no task-bar hints then).
    Overlay(const QRect& frame, Kind kind, QScreen* screen, WindowHelper* helper);
    ~Overlay() override;

    Kind kind() const { return kind_; }

    // Makes `content` fill the panel; the panel owns it.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    // Shows the panel at its frame: a click-through one without activating
    // anything, the interactive kind in front with the keyboard focus (asked
    // of the window manager with a fresh user time).
    void present();
    // Gives a shown covering panel the keyboard, for its content.
    void takeKeyboard();

    // A panel at `frame` on `display`, shown as `platform` shows overlays:
    // a window, or a layer surface on the display's output (over the panels'
    // zones when `overPanels`).
    static Overlay* make(Platform& platform, const QRect& frame, Kind kind, const DisplayInfo& display,
                         bool overPanels);

    // How a click-through panel gets out of the pointer's way where its
    // input shape lets no click through (XWayland without the layer shell).
    // It takes the pointer, and goes as the pointer moves or clicks on it:
    // a decoration until the pointer is likely gone (longer each time it
    // is still there on return), fireworks for the rest of the show.
    enum class Dodge { whileNear, forTheShow };
    void dodgePointer(Dodge dodge);

    // The layer surface while the panel is shown on one, or null.
    LayerSurface* layerSurface() const { return surface_.get(); }
    // Device pixels per point that `content` is shown at: its layer
    // surface's scale, else its window's.
    static qreal deviceScale(const QWidget& content);

    // Without a compositor a translucent window is black where it should be
    // clear: the window is cut to the pixels of `picture` that are mostly
    // opaque (a picture of the panel's size at any device pixel ratio).
    // False when nothing of it is opaque: the panel is better not shown.
    bool shapeTo(const QImage& picture);

    // The whole panel as a region cut from the opaque parts of `picture`, in
    // device-independent pixels of the panel.
    static QRegion opaqueRegion(const QImage& picture);

signals:
    // The interactive panel had the focus and Lumora lost it to another
    // application, from the panel or from another of Lumora's windows it
    // went to. A keyboard grab by another client (a menu, a hot key) leaves
    // the X input focus where it was and is not reported.
    void lostFocus();
    // The window manager closed (Alt+F4, WM_DELETE_WINDOW) or minimised the
    // interactive panel. It stays up; the owner decides.
    void dismissed();
    // The interactive panel came on screen or took the focus: the window
    // manager may have stacked it anew.
    void placed();
    // A panel that stepped out of the pointer's way is shown again.
    void returned();

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void checkFocus();
    bool focusIsOurs() const;
    // Makes the panel a layer surface on `display`'s output (the compositor's
    // choice without one). Before present().
    void placeOnLayerShell(std::shared_ptr<WaylandConnection> connection, const DisplayInfo* display,
                           bool overPanels);
    void makeSurface();
    void queueDraw();
    void drawPending();
    void sendMouse(QEvent::Type type, QPointF position, Qt::MouseButton button);
    void sendKey(uint32_t key);
    void stepAside();
    void comeBack();

    Kind kind_;
    QRect frame_;
    WindowHelper* helper_;
    QPointer<QWidget> content_;
    bool wasActive_ = false;
    QTimer* grabWatch_ = nullptr;  // while a grab holds the keyboard

    // On the layer shell:
    std::shared_ptr<WaylandConnection> wayland_;
    QString output_;  // empty: the compositor chooses
    QPoint margin_;   // from the output's free area
    bool overPanels_ = false;
    std::unique_ptr<LayerSurface> surface_;
    QRegion pending_;  // asked for, not yet drawn
    bool rendering_ = false;
    bool drawQueued_ = false;
    bool hadKeyboard_ = false;

    std::optional<Dodge> dodge_;
    QTimer* comeBack_ = nullptr;
    QList<QWidget*> bands_;  // around the panel while it is aside
    int awayMs_ = 0;      // how long the next step aside lasts
    qint64 backAt_ = 0;   // when it was last shown again (ms since the epoch)
};

// Cuts `window` to `region`; an empty one leaves a single point, since an
// empty mask means "no mask" to Qt.
void shapeWindow(QWidget& window, const QRegion& region);

}  // namespace lumora
