#pragma once

#include "platform/displays.h"

#include <QRect>
#include <QHash>

#include <xcb/xcb.h>

#include <memory>

namespace lumora {

class X11Connection;

// A panel's reservation along one edge of the root window, in device pixels.
struct Strut {
    enum class Edge { Left, Right, Top, Bottom };
    Edge edge;
    QRect area;  // the reserved band
};

// The struts of one _NET_WM_STRUT_PARTIAL (12 values) or _NET_WM_STRUT
// (4 values, whole edges) property of a window, for a root of `rootSize`.
QList<Strut> strutsFromProperty(const QVector<uint32_t>& values, QSize rootSize);
// `monitor` less every band that overlaps it; a monitor that the bands would
// cover entirely keeps its whole area.
QRect visibleArea(const QRect& monitor, const QList<Strut>& struts);

// Displays from QScreen, with visible frames from the panels' struts (or,
// without any, from _NET_WORKAREA clipped to each monitor). What the X
// server says is read when its events say it changed, one window at a time,
// and kept: list() asks nothing.
class X11Displays final : public Displays {
public:
    explicit X11Displays(std::shared_ptr<X11Connection> x11, QObject* parent = nullptr);
    QList<DisplayInfo> list() const override;

private:
    void watch(QScreen* screen);
    void handle(const xcb_generic_event_t* event);
    void readClients();
    void readStrut(uint32_t window);
    void readRoot();
    QList<DisplayInfo> compute() const;
    void recheck();
    void scheduleRecheck();

    std::shared_ptr<X11Connection> x11_;
    xcb_atom_t clientList_, workArea_, currentDesktop_, strutPartial_, strut_;
    QHash<uint32_t, QVector<uint32_t>> struts_;  // every client's strut property; empty: none
    QSize rootSize_;
    QVector<uint32_t> workAreas_;
    uint32_t desktop_ = 0;
    QList<DisplayInfo> last_;
    bool recheckQueued_ = false;
};

}  // namespace lumora
