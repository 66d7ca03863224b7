/*
 * Joins two sources into one full-screen answer: the X11 watch and the session manager's idle
 * inhibition, asked for asynchronously. Inhibitor signals and a new service owner lead to ask(),
 * whose reply goes to set(); changes in X11 go to set() directly. There the joined answer is
 * compared with the last one, and changed is emitted when it differs.
 */
#include "platform/freedesktop/idle_inhibit_full_screen_watch.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

namespace lumora {

namespace {

const QString kService = QStringLiteral("org.gnome.SessionManager");
const QString kPath = QStringLiteral("/org/gnome/SessionManager");
const QString kInterface = QStringLiteral("org.gnome.SessionManager");
constexpr uint kInhibitIdle = 8;

}  // namespace

IdleInhibitFullScreenWatch::IdleInhibitFullScreenWatch(std::unique_ptr<FullScreenWatch> x11,
                                                       QDBusConnection sessionBus, QObject* parent)
    : FullScreenWatch(parent), x11_(std::move(x11)), bus_(std::move(sessionBus))
{
    // Nothing is known of inhibition yet, so the baseline is X11's answer alone.
    last_ = isFullScreen();
    // Passes the inhibition back unchanged, just to have the joined answer compared again.
    connect(x11_.get(), &FullScreenWatch::changed, this, [this] { set(inhibited_); });
    // The signals only prompt a new question: when one of two idle inhibitors goes, idle is still
    // inhibited.
    for (const char* signal : {"InhibitorAdded", "InhibitorRemoved"}) {
        bus_.connect(kService, kPath, kInterface, QString::fromLatin1(signal), this, SLOT(ask()));
    }
    // A session manager that starts (again) may inhibit already.
    auto* watcher = new QDBusServiceWatcher(kService, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &IdleInhibitFullScreenWatch::ask);
    ask();
}

void IdleInhibitFullScreenWatch::ask()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("IsInhibited"));
    call << kInhibitIdle;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<bool> reply = *w;
        // No session manager: nothing inhibits.
        set(reply.isValid() && reply.value());
    });
}

void IdleInhibitFullScreenWatch::set(bool inhibited)
{
    inhibited_ = inhibited;
    const bool now = isFullScreen();
    // If X11 already reports full screen, an inhibitor coming or going changes nothing for
    // listeners.
    if (now == last_) return;
    last_ = now;
    emit changed(now);
}

}  // namespace lumora
