/*
 * Builds the list of screens, each with the part of it that panels leave free, and reports when
 * that list changes. Events from the X server pass through handle(), which rereads just the cached
 * piece concerned: one window's strut, the client list, or the root's size, desktop and work
 * areas. scheduleRecheck() then folds a burst of such updates into one recheck(), which compares a
 * new compute() with last_ and emits changed() when they differ. Geometry is worked out in device
 * pixels of the root window and turned into Qt's logical coordinates as the last step.
 */
#include "platform/x11/x11_displays.h"

#include "platform/x11/xcb_reply.h"

#include "platform/x11/x11_connection.h"

#include <QGuiApplication>
#include <QTimer>

#include <cmath>
#include <cstdlib>

namespace lumora {

QList<Strut> strutsFromProperty(const QVector<uint32_t>& values, QSize rootSize)
{
    if (values.size() < 4) return {};
    const int w = rootSize.width();
    const int h = rootSize.height();
    // The cap of 1048576 keeps a huge 32-bit value from turning negative as an int and leaves room
    // for the sums below.
    auto v = [&](int i) { return static_cast<int>(std::min<uint32_t>(values[i], 1u << 20)); };
    // Start and end of each band along its edge; inclusive, as the property says.
    int starts[4] = {0, 0, 0, 0};
    // Order is left, right, top, bottom, as in the property. On a 1920x1080 root the ends default
    // to 1079, 1079, 1919 and 1919, so a four-value strut spans its whole edge.
    int ends[4] = {h - 1, h - 1, w - 1, w - 1};
    if (values.size() >= 12) {
        for (int i = 0; i < 4; ++i) {
            // Start and end pairs follow the four widths: for the top edge, i = 2, they are values
            // 8 and 9.
            starts[i] = v(4 + 2 * i);
            ends[i] = v(5 + 2 * i);
        }
    }
    QList<Strut> struts;
    auto add = [&](Strut::Edge edge, QRect area) {
        // A band whose end lies before its start is dropped here.
        if (area.isValid()) struts.append({edge, area});
    };
    if (v(0) > 0) add(Strut::Edge::Left, QRect(QPoint(0, starts[0]), QPoint(v(0) - 1, ends[0])));
    // Both corners are inclusive, hence the - 1: a right strut of 40 on a root 1920 wide covers x
    // 1880 to 1919.
    if (v(1) > 0) add(Strut::Edge::Right, QRect(QPoint(w - v(1), starts[1]), QPoint(w - 1, ends[1])));
    if (v(2) > 0) add(Strut::Edge::Top, QRect(QPoint(starts[2], 0), QPoint(ends[2], v(2) - 1)));
    if (v(3) > 0) add(Strut::Edge::Bottom, QRect(QPoint(starts[3], h - v(3)), QPoint(ends[3], h - 1)));
    return struts;
}

QRect visibleArea(const QRect& monitor, const QList<Strut>& struts)
{
    int left = monitor.left();
    int right = monitor.right();
    int top = monitor.top();
    int bottom = monitor.bottom();
    for (const auto& strut : struts) {
        // Struts are measured from the edges of the root, not of a monitor, so a band may lie
        // wholly on another monitor and must not shrink this one.
        if (!strut.area.intersects(monitor)) continue;
        switch (strut.edge) {
        // Taking the maximum means two panels on one edge don't add up: bands 0 to 63 and 0 to 31
        // give left = 64. QRect::right() is the last pixel inside, so the free area starts one
        // further.
        case Strut::Edge::Left: left = std::max(left, strut.area.right() + 1); break;
        case Strut::Edge::Right: right = std::min(right, strut.area.left() - 1); break;
        case Strut::Edge::Top: top = std::max(top, strut.area.bottom() + 1); break;
        case Strut::Edge::Bottom: bottom = std::min(bottom, strut.area.top() - 1); break;
        }
    }
    const QRect area(QPoint(left, top), QPoint(right, bottom));
    return area.isValid() ? area : monitor;
}

namespace {

// Qt keeps a screen's native origin and divides its size by the scale, so
// a device-pixel rectangle inside the screen maps about that origin.
QRect nativeFrame(const QScreen& screen)
{
    const QRect g = screen.geometry();
    const qreal scale = screen.devicePixelRatio();
    // A logical 1280x720 screen at scale 1.5 gives 1920x1080, with its origin unchanged.
    return QRect(g.topLeft(), QSize(qRound(g.width() * scale), qRound(g.height() * scale)));
}

QRect toLogical(const QRect& native, const QScreen& screen)
{
    const QRect g = screen.geometry();
    const qreal scale = screen.devicePixelRatio();
    // Only the distance from the screen's origin is scaled. On a screen at (1920, 0) with scale
    // 1.5, native (1920, 48) becomes logical (1920, 32).
    const QPointF offset = QPointF(native.topLeft() - g.topLeft()) / scale;
    const QPoint topLeft(g.left() + qRound(offset.x()), g.top() + qRound(offset.y()));
    const QSize size(qRound(native.width() / scale), qRound(native.height() / scale));
    // Position and size are rounded separately and can together reach a pixel past the screen; the
    // intersection trims that.
    return QRect(topLeft, size).intersected(g);
}

}  // namespace

// x11_ is declared before the atoms and so is initialised first; they must go through the member,
// as the parameter has been moved from by then.
X11Displays::X11Displays(std::shared_ptr<X11Connection> x11, QObject* parent)
    : Displays(parent),
      x11_(std::move(x11)),
      clientList_(x11_->atom("_NET_CLIENT_LIST")),
      workArea_(x11_->atom("_NET_WORKAREA")),
      currentDesktop_(x11_->atom("_NET_CURRENT_DESKTOP")),
      strutPartial_(x11_->atom("_NET_WM_STRUT_PARTIAL")),
      strut_(x11_->atom("_NET_WM_STRUT"))
{
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watch(screen);
        readRoot();
        scheduleRecheck();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] {
        readRoot();
        scheduleRecheck();
    });
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &X11Displays::scheduleRecheck);
    // Screens that exist already don't raise screenAdded.
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);

    connect(x11_.get(), &X11Connection::event, this, &X11Displays::handle);
    x11_->selectInput(x11_->root(), XCB_EVENT_MASK_PROPERTY_CHANGE);
    readRoot();
    readClients();
    // The baseline for the first recheck(); nothing is emitted for the initial state.
    last_ = compute();
}

void X11Displays::watch(QScreen* screen)
{
    connect(screen, &QScreen::geometryChanged, this, [this] {
        // Right and bottom struts are placed from the root's far edges, so its size must be fresh
        // before the next compute().
        readRoot();
        scheduleRecheck();
    });
    connect(screen, &QScreen::physicalDotsPerInchChanged, this, &X11Displays::scheduleRecheck);
}

void X11Displays::handle(const xcb_generic_event_t* e)
{
    // The mask strips the bit that marks events sent by another client with SendEvent.
    if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return;
    const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(e);
    if (notify->window == x11_->root()) {
        if (notify->atom == clientList_) {
            readClients();
        } else if (notify->atom == workArea_ || notify->atom == currentDesktop_) {
            readRoot();
        } else {
            return;
        }
    } else if ((notify->atom == strutPartial_ || notify->atom == strut_) && struts_.contains(notify->window)) {
        // A panel that moves changes its strut before the window manager
        // (if ever) updates _NET_WORKAREA.
        readStrut(notify->window);
    } else {
        return;
    }
    scheduleRecheck();
}

void X11Displays::readClients()
{
    // A failed read counts as an empty list and so clears every strut.
    const auto clients = x11_->cardinals(x11_->root(), clientList_).value_or(QVector<uint32_t>{});
    // Forget windows that are gone; their ids may come back for others.
    for (auto it = struts_.begin(); it != struts_.end();) {
        it = clients.contains(it.key()) ? std::next(it) : struts_.erase(it);
    }
    for (uint32_t window : clients) {
        if (struts_.contains(window)) continue;
        // Selected before reading, so a change after the read still reaches us.
        x11_->selectInput(window, XCB_EVENT_MASK_PROPERTY_CHANGE);
        readStrut(window);
    }
}

void X11Displays::readStrut(uint32_t window)
{
    auto values = x11_->cardinals(window, strutPartial_);
    if (!values) values = x11_->cardinals(window, strut_);
    // Windows without a strut get an empty entry too. handle() and readClients() take the key's
    // presence to mean the window is already watched, so a strut set later is still noticed.
    struts_.insert(window, values.value_or(QVector<uint32_t>{}));
}

void X11Displays::readRoot()
{
    xcb_connection_t* c = x11_->get();
    rootSize_ = QSize(x11_->screen().width_in_pixels, x11_->screen().height_in_pixels);
    // The screen data dates from when the connection was set up, and the root may have been
    // resized since; it serves only if this request fails.
    if (const XcbReply<xcb_get_geometry_reply_t> geometry{xcb_get_geometry_reply(c, xcb_get_geometry(c, x11_->root()), nullptr)}) {
        rootSize_ = QSize(geometry->width, geometry->height);
    }
    x11_->scheduleDispatch();
    const auto desktop = x11_->cardinals(x11_->root(), currentDesktop_);
    desktop_ = (desktop && !desktop->isEmpty()) ? desktop->front() : 0;
    workAreas_ = x11_->cardinals(x11_->root(), workArea_).value_or(QVector<uint32_t>{});
}

void X11Displays::scheduleRecheck()
{
    // A panel or a monitor change comes as a burst of notifications.
    if (recheckQueued_) return;
    recheckQueued_ = true;
    QTimer::singleShot(0, this, &X11Displays::recheck);
}

void X11Displays::recheck()
{
    if (!recheckQueued_) return;
    recheckQueued_ = false;
    auto now = compute();
    if (now == last_) return;
    // Stored before the signal, so a slot that calls list() gets the new state.
    last_ = std::move(now);
    emit changed();
}

QList<DisplayInfo> X11Displays::list() const
{
    // Between a change and its queued recheck the answer is built afresh
    // from what is known (no round trip either way).
    return recheckQueued_ ? compute() : last_;
}

QList<DisplayInfo> X11Displays::compute() const
{
    QList<Strut> struts;
    for (const QVector<uint32_t>& values : struts_) {
        if (!values.isEmpty()) struts += strutsFromProperty(values, rootSize_);
    }
    std::optional<QRect> workArea;
    if (struts.isEmpty()) {
        const qsizetype index = qsizetype(desktop_);
        // Each desktop has four values: desktop 2 needs at least 12 and starts at index 8. If the
        // list is too short for the current desktop, the first entry is used.
        if (workAreas_.size() >= 4 * (index + 1)) {
            const auto* a = workAreas_.constData() + 4 * index;
            workArea = QRect(int(a[0]), int(a[1]), int(a[2]), int(a[3]));
        } else if (workAreas_.size() >= 4) {
            workArea = QRect(int(workAreas_[0]), int(workAreas_[1]), int(workAreas_[2]), int(workAreas_[3]));
        }
    }

    QList<DisplayInfo> result;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect native = nativeFrame(*screen);
        QRect visible = visibleArea(native, struts);
        if (workArea) {
            const QRect clipped = native.intersected(*workArea);
            // A work area that misses this monitor leaves it whole.
            if (!clipped.isEmpty()) visible = clipped;
        }
        result.append({screen->name(), screen->geometry(), toLogical(visible, *screen),
                       screen->devicePixelRatio(), screen});
    }
    return result;
}

}  // namespace lumora
