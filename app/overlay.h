#pragma once

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QScreen;

namespace lumora {

class WindowHelper;

// The one borderless window of everything Lumora draws over the desktop.
//
// A decoration (lanterns, scrolls, fireworks) is unmanaged: the window
// manager never sees it, so it is on every workspace, above managed
// windows, never takes focus, and every click passes through it. The
// interactive kind (a round) is a managed, frameless, stays-on-top window
// that takes focus, clicks and Esc and stays off the task bar.
class Overlay : public QWidget {
    Q_OBJECT
public:
    enum class Kind { decoration, interactive };

    // `frame` in Qt's global coordinates (device-independent, y down) on
    // `screen`; `helper` may be null (no task-bar hints then).
    Overlay(const QRect& frame, Kind kind, QScreen* screen, WindowHelper* helper);
    ~Overlay() override;

    Kind kind() const { return kind_; }

    // Makes `content` fill the panel; the panel owns it.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    // Shows the panel at its frame: a decoration without activating
    // anything, the interactive kind in front with the keyboard focus.
    void present();

    // Without a compositor a translucent window is black where it should be
    // clear: the window is cut to the pixels of `picture` that are mostly
    // opaque (a picture of the panel's size at any device pixel ratio).
    // False when nothing of it is opaque: the panel is better not shown.
    bool shapeTo(const QImage& picture);

    // The whole panel as a region cut from the opaque parts of `picture`, in
    // device-independent pixels of the panel.
    static QRegion opaqueRegion(const QImage& picture);

signals:
    // The interactive panel had the focus and lost it.
    void lostFocus();

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Kind kind_;
    QRect frame_;
    WindowHelper* helper_;
    QPointer<QWidget> content_;
    bool wasActive_ = false;
};

}  // namespace lumora
