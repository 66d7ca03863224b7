#pragma once

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QWidget>

#include <memory>

namespace lumora {

struct DisplayInfo;
class PictureStage;

// The one borderless panel of everything Lumora draws over the desktop, as
// the desktop shows it: an X window, a layer surface of the compositor, or
// an X window that steps out of the pointer's way through XWayland. The
// platform makes them (Platform::makeOverlay); the overlays give each a
// content widget that paints as ever and gets its clicks and keys as Qt
// events, whatever the panel is underneath.
//
// Decorations and shows let every click through, never take the focus and
// are on every workspace above the windows. A covering panel (fireworks over
// a still of the desktop) takes the clicks on it, and the keyboard when its
// owner asks. An interactive panel (a round) takes the focus, clicks and
// Esc, stays off the task bar and offers no moving, resizing or minimising.
class OverlaySurface : public QWidget {
    Q_OBJECT
public:
    enum class Kind { decoration, show, covering, interactive };
    struct Setup {
        QRect frame;  // Qt's global coordinates, device-independent
        Kind kind = Kind::decoration;
        const DisplayInfo* display = nullptr;  // null: wherever the desktop puts it
        // Placed from the display's whole frame, over the panels' zones,
        // rather than from its visible frame.
        bool overPanels = false;
    };

    ~OverlaySurface() override;

    Kind kind() const { return kind_; }
    bool takesClicks() const { return kind_ == Kind::covering || kind_ == Kind::interactive; }

    // Makes `content` fill the panel; the panel owns it.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    // Shows the panel at its frame: a click-through one without activating
    // anything, the interactive kind in front with the keyboard focus.
    virtual void present() = 0;
    // Gives a shown covering panel the keyboard, for its content.
    virtual void takeKeyboard() {}
    // Puts the panel right below `above` among Lumora's panels, or on top of
    // them without one. Where the desktop keeps the order itself (the layer
    // shell's layers), nothing.
    virtual void stackBelow(OverlaySurface* above) = 0;
    // The panel is up and its first frame is on screen.
    virtual bool isOnScreen() const = 0;
    // Device pixels per point the content is shown at.
    virtual qreal scale() const { return devicePixelRatioF(); }
    // Sprites the compositor shows over the shown panel for a content
    // drawn at `scale` (sub-surfaces on the layer shell); null where it
    // cannot. The stage may die with the panel's surface (live()).
    virtual std::unique_ptr<PictureStage> pictureStage(qreal scale);
    // The scale of the panel `content` is shown on (its window's without one).
    static qreal deviceScale(const QWidget& content);
    // Asks for `region` (the content's points) of `content` to be painted
    // again: where Qt backs the panel that goes through QWidget::update;
    // a panel Qt keeps no pixels for (a layer surface) draws it itself. A
    // content shown on a panel asks this way, never by update().
    static void repaint(QWidget& content, const QRegion& region);
    static void repaint(QWidget& content) { repaint(content, content.rect()); }

    // Without a compositor a translucent window is black where it should be
    // clear: the panel is cut to the pixels of `picture` that are mostly
    // opaque (a picture of the panel's size at any device pixel ratio).
    // False when nothing of it is opaque: the panel is better not shown.
    bool shapeTo(const QImage& picture);
    // The whole panel as a region cut from the opaque parts of `picture`, in
    // device-independent pixels of the panel.
    static QRegion opaqueRegion(const QImage& picture);

signals:
    // The interactive panel had the focus and Lumora lost it to another
    // application.
    void lostFocus();
    // The desktop closed (Alt+F4) or minimised the interactive panel, or
    // took the panel away. It stays up; the owner decides.
    void dismissed();
    // The interactive panel came on screen or took the focus: the desktop
    // may have stacked it anew.
    void placed();
    // A panel that stepped out of the pointer's way is shown again.
    void returned();

protected:
    OverlaySurface(const Setup& setup, Qt::WindowFlags flags);
    // A content was set: the backend may watch its events.
    virtual void contentSet(QWidget&) {}
    // The content asked for `region` (points of the panel) to be painted again.
    virtual void repaintContent(const QRegion& region);
    void resizeEvent(QResizeEvent* event) override;

    const QRect& frame() const { return frame_; }

private:
    Kind kind_;
    QRect frame_;
    QPointer<QWidget> content_;
};

// Cuts `window` to `region`; an empty one leaves a single point, since an
// empty mask means "no mask" to Qt.
void shapeWindow(QWidget& window, const QRegion& region);

}  // namespace lumora
