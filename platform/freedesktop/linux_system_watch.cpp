/*
 * Gathers sleep and wake, time-zone and clock changes into the signals of one object. Clock
 * changes are passed on from a ClockWatch. Sleep follows a cycle: a delay lock is taken at the
 * start, given up after aboutToSleep has been emitted, and asked for again after woke. The zone is
 * watched in two independent ways, through timedated's property signal and through a signature of
 * the zone file, so one change can emit timeZoneChanged twice.
 */
#include "platform/freedesktop/linux_system_watch.h"

#include "platform/clock_watch.h"

#include <QCryptographicHash>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QDBusPendingCallWatcher>
#include <QTimer>

namespace lumora {

namespace {

const QString kLogin = QStringLiteral("org.freedesktop.login1");
const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");
const QString kLoginManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kTime = QStringLiteral("org.freedesktop.timedate1");
const QString kTimePath = QStringLiteral("/org/freedesktop/timedate1");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

}  // namespace

QDBusConnection LinuxSystemWatch::defaultSystemBus()
{
#ifdef LUMORA_TEST_HOOKS
    // Test builds only: a private bus playing logind and timedated.
    const QString address = qEnvironmentVariable("LUMORA_SYSTEM_BUS_ADDRESS");
    if (!address.isEmpty()) return QDBusConnection::connectToBus(address, QStringLiteral("lumora-system"));
#endif
    return QDBusConnection::systemBus();
}

LinuxSystemWatch::LinuxSystemWatch(QDBusConnection systemBus, QString zoneFile, QObject* parent)
    : SystemWatch(parent), bus_(std::move(systemBus)), zoneFile_(std::move(zoneFile))
{
    clock_ = new ClockWatch(this);
    connect(clock_, &ClockWatch::clockChanged, this, &SystemWatch::clockChanged);

    if (bus_.isConnected()) {
        bus_.connect(kLogin, kLoginPath, kLoginManager, QStringLiteral("PrepareForSleep"), this,
                     SLOT(prepareForSleep(QDBusMessage)));
        bus_.connect(kTime, kTimePath, kProperties, QStringLiteral("PropertiesChanged"), this,
                     SLOT(propertiesChanged(QDBusMessage)));
        // Asked for at once, since the lock has to be held before the first sleep is announced.
        takeSleepLock();
    }

    // The zone link is replaced, not edited, so the folder is watched too.
    zone_ = zoneSignature();
    files_ = new QFileSystemWatcher(this);
    const QFileInfo info(zoneFile_);
    // absolutePath() does not resolve the link: for /etc/localtime this is /etc, where a replaced
    // link shows up.
    files_->addPath(info.absolutePath());
    if (info.exists() || info.isSymLink()) files_->addPath(zoneFile_);
    connect(files_, &QFileSystemWatcher::fileChanged, this, &LinuxSystemWatch::zoneFileTouched);
    connect(files_, &QFileSystemWatcher::directoryChanged, this, &LinuxSystemWatch::zoneFileTouched);
}

LinuxSystemWatch::~LinuxSystemWatch() = default;

bool LinuxSystemWatch::isClockWatched() const
{
    return clock_->isActive();
}

void LinuxSystemWatch::prepareForSleep(const QDBusMessage& message)
{
    const auto args = message.arguments();
    if (args.isEmpty() || args.front().metaType() != QMetaType::fromType<bool>()) return;
    if (args.front().toBool()) {
        // Directly connected handlers finish inside this emit, while the lock still delays sleep.
        // The timer below then closes the descriptor, which lets logind go on. logind waits for a
        // delay lock only up to its own time limit, so handlers must be quick.
        emit aboutToSleep();
        // Later, not now: windows closed by the handlers leave the screen
        // when the event loop next flushes the X requests.
        QTimer::singleShot(0, this, [this] { sleepLock_ = QDBusUnixFileDescriptor(); });
    } else {
        emit woke();
        // The previous lock was given up for the sleep just ended; the next sleep needs a new one.
        takeSleepLock();
    }
}

void LinuxSystemWatch::takeSleepLock()
{
    // One lock is enough: nothing is asked while one is held or a request is still on its way.
    if (sleepLock_.isValid() || asking_) return;
    auto call = QDBusMessage::createMethodCall(kLogin, kLoginPath, kLoginManager, QStringLiteral("Inhibit"));
    // The arguments are what, who, why and mode. "delay" postpones sleep for a while, where
    // "block" would forbid it.
    call << QStringLiteral("sleep") << QStringLiteral("Lumora") << QStringLiteral("Closing the round before sleep")
         << QStringLiteral("delay");
    asking_ = true;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        // Cleared before the reply is judged, so that after a failure the next wake can ask again.
        asking_ = false;
        const QDBusMessage reply = w->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
        // The descriptor is the lock itself; keeping it in the member holds it open after the
        // reply is gone.
        sleepLock_ = qdbus_cast<QDBusUnixFileDescriptor>(reply.arguments().front());
    });
}

void LinuxSystemWatch::propertiesChanged(const QDBusMessage& message)
{
    // PropertiesChanged(s interface, a{sv} changed, as invalidated)
    const auto args = message.arguments();
    if (args.size() < 3 || args.at(0).toString() != kTime) return;
    const QVariantMap changed = qdbus_cast<QVariantMap>(args.at(1));
    const QStringList invalidated = qdbus_cast<QStringList>(args.at(2));
    const QString zone = QStringLiteral("Timezone");
    // The zone's name is not needed, so being listed as changed or as invalidated is enough.
    if (changed.contains(zone) || invalidated.contains(zone)) emit timeZoneChanged();
}

// Bytes to compare, not to read. Pointing the link from one zone to another changes the first
// part; a plain file copied into place has no target and is told apart by its hash. A missing file
// adds no hash.
QByteArray LinuxSystemWatch::zoneSignature() const
{
    // Where the link points and what the file holds: either names the zone.
    const QFileInfo info(zoneFile_);
    QByteArray signature = info.symLinkTarget().toUtf8();
    QFile file(zoneFile_);
    if (file.open(QIODevice::ReadOnly)) {
        // Zone files are a few kilobytes; 1 MiB bounds a strange one.
        signature += QCryptographicHash::hash(file.read(1 << 20), QCryptographicHash::Sha1);
    }
    return signature;
}

void LinuxSystemWatch::zoneFileTouched()
{
    // The folder changes for unrelated files, and a replaced file drops out
    // of the watch.
    const QFileInfo info(zoneFile_);
    // Puts a replaced file back under watch before the comparison, so later edits are noticed even
    // if this one changed nothing.
    if ((info.exists() || info.isSymLink()) && !files_->files().contains(zoneFile_)) files_->addPath(zoneFile_);
    const QByteArray now = zoneSignature();
    // Ends here when, for example, some other file in the folder was created or removed.
    if (now == zone_) return;
    zone_ = now;
    emit timeZoneChanged();
}

}  // namespace lumora
