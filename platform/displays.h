#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QString>

#include <optional>

namespace lumora {

// One display as the overlays need it. Rectangles are in Qt's global,
// device-independent coordinates (y grows downwards from the top-left corner
// of the virtual desktop).
struct DisplayInfo {
    QString name;             // the monitor's name, e.g. "DP-1"
    QRect frame;              // the whole display
    QRect visibleFrame;       // the display minus panels and docks
    qreal scale = 1;          // device pixels per point (QScreen::devicePixelRatio)
    QPointer<QScreen> screen; // the Qt screen, for placing windows

    bool operator==(const DisplayInfo& other) const
    {
        return name == other.name && frame == other.frame && visibleFrame == other.visibleFrame &&
               scale == other.scale && screen == other.screen;
    }
};

// The first display whose frame contains the point (x in left … right,
// y in top … bottom, whole pixels), or none.
std::optional<DisplayInfo> displayAt(const QList<DisplayInfo>& displays, QPoint point);
// The display at `point` when one is given and a display holds it, else the
// primary display, else the first, else none.
std::optional<DisplayInfo> displayAtOrPrimary(const QList<DisplayInfo>& displays, std::optional<QPoint> point);

// The ordered list of displays. The X11 version derives each visible frame
// from the panels' struts, because QScreen::availableGeometry ignores panels
// as soon as there are several monitors.
class Displays : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // In the order of QGuiApplication::screens() (which need not put the
    // primary display first). Cheap: what the window system said is kept
    // and followed through its events, never asked for here.
    virtual QList<DisplayInfo> list() const = 0;

    // The display under the mouse pointer; the primary display when the
    // pointer is on none; none without any display.
    virtual std::optional<DisplayInfo> underPointer() const;

signals:
    // A display came, went, moved or changed scale, or a panel changed a
    // visible frame.
    void changed();
};

}  // namespace lumora
