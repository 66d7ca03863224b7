/*
 * Follows whether a tray host is registered with the StatusNotifierWatcher on the bus, and passes
 * on what an optional XEmbed watch reports. The first answer is fetched with a blocking call in
 * the constructor; later ones come asynchronously when the watcher appears or a host comes or
 * goes. Each answer goes through setHost(), which emits changed when it differs from the last.
 */
#include "platform/freedesktop/linux_tray_watch.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace lumora {

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kPath = QStringLiteral("/StatusNotifierWatcher");

QDBusMessage hostQuestion()
{
    QDBusMessage message = QDBusMessage::createMethodCall(kWatcher, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
    message << kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
    // Asking must not launch a watcher; with none running the call fails, which counts as no host.
    message.setAutoStartService(false);
    return message;
}

// An error, a timeout or an empty reply all read as no host.
bool hostAnswer(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

}  // namespace

LinuxTrayWatch::LinuxTrayWatch(QDBusConnection bus, std::unique_ptr<TrayWatch> xembed, QObject* parent)
    : TrayWatch(parent), bus_(std::move(bus)), xembed_(std::move(xembed))
{
    // Connected before the bus check, so XEmbed changes are passed on even without a bus.
    if (xembed_) connect(xembed_.get(), &TrayWatch::changed, this, &TrayWatch::changed);
    if (!bus_.isConnected()) return;
    watcher_ = new QDBusServiceWatcher(kWatcher, bus_,
                                       QDBusServiceWatcher::WatchForRegistration |
                                           QDBusServiceWatcher::WatchForUnregistration,
                                       this);
    connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, &LinuxTrayWatch::ask);
    // Without a watcher there is nobody to ask, so the answer is set directly.
    connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this] { setHost(false); });
    // One host leaving does not mean that none is left, so both signals ask for the total again.
    for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"}) {
        bus_.connect(kWatcher, kPath, kWatcher, QString::fromLatin1(signal), this, SLOT(ask()));
    }
    // The first answer at once, as Qt asks it when the tray icon is made:
    // both must agree on which kind of tray the icon goes to. Bounded (ms),
    // so a hung watcher costs a second, not the start.
    setHost(hostAnswer(bus_.call(hostQuestion(), QDBus::Block, 1000)));
}

LinuxTrayWatch::~LinuxTrayWatch() = default;

bool LinuxTrayWatch::xembedTray() const
{
    return xembed_ && xembed_->xembedTray();
}

void LinuxTrayWatch::ask()
{
    // The limit is in ms. It can be longer than the constructor's because nothing waits here; when
    // it runs out, the error reply sets the host to false.
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(hostQuestion(), 5000), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        setHost(hostAnswer(call->reply()));
    });
}

void LinuxTrayWatch::setHost(bool host)
{
    // Repeated answers are common, as several signals can lead to the same question; listeners
    // hear of real changes.
    if (host == host_) return;
    host_ = host;
    emit changed();
}

}  // namespace lumora
