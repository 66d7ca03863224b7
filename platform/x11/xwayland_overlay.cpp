#include "platform/x11/xwayland_overlay.h"

#include <QDateTime>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace lumora {

namespace {

// Around a panel that stepped aside, bands this wide tell when the pointer
// is out of its area (points). Without word from them it comes back after
// kFirstAway, doubled each time the pointer is still there, up to
// kLongestAway (ms).
constexpr int kBand = 12;
constexpr int kFirstAway = 5000;
constexpr int kLongestAway = 60000;
constexpr qint64 kSoon = 1000;

// The parts of a ring `width` wide around `frame` that are on a screen.
QList<QRect> ringAround(const QRect& frame, int width)
{
    const QRect outer = frame.adjusted(-width, -width, width, width);
    const QRect sides[] = {
        QRect(outer.left(), outer.top(), outer.width(), width),
        QRect(outer.left(), frame.bottom() + 1, outer.width(), width),
        QRect(outer.left(), frame.top(), width, frame.height()),
        QRect(frame.right() + 1, frame.top(), width, frame.height()),
    };
    QList<QRect> ring;
    for (const QRect& side : sides) {
        for (const QScreen* screen : QGuiApplication::screens()) {
            const QRect part = side & screen->geometry();
            if (!part.isEmpty()) ring.append(part);
        }
    }
    return ring;
}

}  // namespace

XWaylandOverlay::XWaylandOverlay(const Setup& setup, WindowHelper* helper) : WindowOverlay(setup, helper)
{
    if (!dodges()) return;
    // A real input area: the pointer's arrival is the signal.
    setWindowFlag(Qt::WindowTransparentForInput, false);
    // A content that lets mouse events through leaves them to the panel.
    setMouseTracking(true);
    installEventFilter(this);
}

XWaylandOverlay::~XWaylandOverlay()
{
    qDeleteAll(bands_);
}

void XWaylandOverlay::contentSet(QWidget& content)
{
    if (!dodges()) return;
    content.setMouseTracking(true);
    content.installEventFilter(this);
}

void XWaylandOverlay::stepAside()
{
    if (!isVisible()) return;
    hide();
    if (kind() != Kind::decoration) return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    awayMs_ = backAt_ && now - backAt_ < kSoon ? std::min(awayMs_ * 2, kLongestAway) : kFirstAway;
    if (!comeBack_) {
        comeBack_ = new QTimer(this);
        comeBack_->setSingleShot(true);
        connect(comeBack_, &QTimer::timeout, this, &XWaylandOverlay::comeBack);
        // Invisible and unmanaged, taking the pointer: the sensors.
        for (const QRect& r : ringAround(frame(), kBand)) {
            auto* band = new QWidget(nullptr, coveringFlags() | Qt::WindowDoesNotAcceptFocus);
            band->setAttribute(Qt::WA_TranslucentBackground);
            band->setAttribute(Qt::WA_ShowWithoutActivating);
            band->setMouseTracking(true);
            band->setGeometry(r);
            band->installEventFilter(this);
            bands_.append(band);
        }
    }
    for (QWidget* band : std::as_const(bands_)) band->show();
    comeBack_->start(awayMs_);
}

void XWaylandOverlay::comeBack()
{
    if (comeBack_) comeBack_->stop();
    for (QWidget* band : std::as_const(bands_)) band->hide();
    backAt_ = QDateTime::currentMSecsSinceEpoch();
    show();
    raise();
    emit returned();
}

bool XWaylandOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (!dodges()) return WindowOverlay::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    const bool pointer = type == QEvent::MouseMove || type == QEvent::MouseButtonPress;
    if (bands_.contains(watched)) {
        // The pointer is at the edge, outside the panel's area.
        if (pointer) {
            comeBack();
            return true;
        }
    } else if (pointer && (watched == content() || watched == this)) {
        // Motion, not crossing: XWayland keeps the last pointer position it
        // saw, and a window mapped over that stale place is "entered" though
        // the pointer is elsewhere.
        stepAside();
        return true;
    }
    return WindowOverlay::eventFilter(watched, event);
}

}  // namespace lumora
