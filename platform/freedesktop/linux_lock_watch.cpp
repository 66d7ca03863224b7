/*
 * Tells whether the session is locked, from logind on the system bus and the screen saver on the
 * session bus. The constructor starts both sources independently. The logind session has to be
 * found first: followSession() runs when its path arrives, subscribes to its signals and then
 * reads the current state. Replies and signals alike end in set(), which writes one of two flags
 * and emits changed if the joined answer flips.
 */
#include "platform/freedesktop/linux_lock_watch.h"

#include <QDBusArgument>
#include <QStringList>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QVariantMap>

#include <functional>

#include <unistd.h>

namespace lumora {

namespace {

const QString kLogin = QStringLiteral("org.freedesktop.login1");
const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");
const QString kLoginManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kLoginSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kLockedHint = QStringLiteral("LockedHint");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

// Calls `method` and hands a successful reply to `done`, on the main thread.
void callThen(QDBusConnection& bus, QDBusMessage call, QObject* context,
              std::function<void(const QDBusMessage&)> done)
{
    // The watcher is a child of `context`, so destroying that object also drops the pending call
    // and `done` cannot run on a dead object.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [done = std::move(done)](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         const QDBusMessage reply = w->reply();
                         // A failed or empty reply is dropped, so the flag it would have set keeps
                         // its value.
                         if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) done(reply);
                     });
}

// Removes the variant layers that Properties.Get and property maps may put around a value.
QVariant unwrap(QVariant value)
{
    while (value.metaType() == QMetaType::fromType<QDBusVariant>()) value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

}  // namespace

LinuxLockWatch::LinuxLockWatch(QDBusConnection systemBus, QDBusConnection sessionBus, QObject* parent)
    : LockWatch(parent), system_(std::move(systemBus)), session_(std::move(sessionBus))
{
    if (system_.isConnected()) findSession();
    if (session_.isConnected()) {
        // Connected before the state is read, so a change that follows the answer is not missed.
        session_.connect(kSaver, kSaverPath, kSaver, QStringLiteral("ActiveChanged"), this,
                         SLOT(saverActiveChanged(QDBusMessage)));
        readSaver();
    }
}

void LinuxLockWatch::findSession()
{
    // The session the desktop named, else the one this process runs in.
    const QString id = qEnvironmentVariable("XDG_SESSION_ID");
    QDBusMessage call;
    if (!id.isEmpty()) {
        call = QDBusMessage::createMethodCall(kLogin, kLoginPath, kLoginManager, QStringLiteral("GetSession"));
        call << id;
    } else {
        // GetSessionByPID takes an unsigned 32-bit number; a plain pid_t would be sent as a signed
        // one and not match the method's signature.
        call = QDBusMessage::createMethodCall(kLogin, kLoginPath, kLoginManager, QStringLiteral("GetSessionByPID"));
        call << uint(::getpid());
    }
    callThen(system_, call, this, [this](const QDBusMessage& reply) {
        const auto path = qdbus_cast<QDBusObjectPath>(reply.arguments().front());
        // Without a path no logind signal is followed, and the screen saver alone decides.
        if (!path.path().isEmpty()) followSession(path.path());
    });
}

void LinuxLockWatch::followSession(const QString& path)
{
    // Stored first because readLockedHint() addresses its call to this path.
    sessionPath_ = path;
    // Lock and Unlock ask the session's locker to act; LockedHint says what
    // it did. Either way the screen is, or is about to be, the locker's.
    system_.connect(kLogin, path, kLoginSession, QStringLiteral("Lock"), this, SLOT(sessionLocked(QDBusMessage)));
    system_.connect(kLogin, path, kLoginSession, QStringLiteral("Unlock"), this,
                    SLOT(sessionUnlocked(QDBusMessage)));
    // This signal belongs to the Properties interface, not to the session's own, which is why the
    // slot checks the interface name in the message.
    system_.connect(kLogin, path, kProperties, QStringLiteral("PropertiesChanged"), this,
                    SLOT(sessionPropertiesChanged(QDBusMessage)));
    // The session may have been locked before the subscriptions, and no signal would tell of that.
    readLockedHint();
}

void LinuxLockWatch::readLockedHint()
{
    auto call = QDBusMessage::createMethodCall(kLogin, sessionPath_, kProperties, QStringLiteral("Get"));
    call << kLoginSession << kLockedHint;
    callThen(system_, call, this, [this](const QDBusMessage& reply) {
        const QVariant value = unwrap(reply.arguments().front());
        if (value.metaType() == QMetaType::fromType<bool>()) set(&sessionLocked_, value.toBool());
    });
}

void LinuxLockWatch::readSaver()
{
    auto call = QDBusMessage::createMethodCall(kSaver, kSaverPath, kSaver, QStringLiteral("GetActive"));
    callThen(session_, call, this, [this](const QDBusMessage& reply) {
        const QVariant value = reply.arguments().front();
        // GetActive returns a plain boolean, so there is nothing to unwrap.
        if (value.metaType() == QMetaType::fromType<bool>()) set(&saverActive_, value.toBool());
    });
}

// Takes effect before the locker confirms. When LockedHint then turns true, set() finds the same
// answer and emits nothing.
void LinuxLockWatch::sessionLocked(const QDBusMessage&)
{
    set(&sessionLocked_, true);
}

void LinuxLockWatch::sessionUnlocked(const QDBusMessage&)
{
    set(&sessionLocked_, false);
}

void LinuxLockWatch::sessionPropertiesChanged(const QDBusMessage& message)
{
    // PropertiesChanged(s interface, a{sv} changed, as invalidated)
    const auto args = message.arguments();
    // Changes to other interfaces of the same object carry nothing about the lock.
    if (args.size() < 3 || args.at(0).toString() != kLoginSession) return;
    const QVariantMap changed = qdbus_cast<QVariantMap>(args.at(1));
    if (const auto it = changed.constFind(kLockedHint); it != changed.constEnd()) {
        const QVariant value = unwrap(it.value());
        if (value.metaType() == QMetaType::fromType<bool>()) set(&sessionLocked_, value.toBool());
    } else if (qdbus_cast<QStringList>(args.at(2)).contains(kLockedHint)) {
        // An invalidated property is named without its new value, so the value has to be fetched.
        readLockedHint();
    }
}

void LinuxLockWatch::saverActiveChanged(const QDBusMessage& message)
{
    const auto args = message.arguments();
    if (args.isEmpty() || args.front().metaType() != QMetaType::fromType<bool>()) return;
    set(&saverActive_, args.front().toBool());
}

// Takes the flag by pointer so that the joined answer can be compared before and after the write.
// Example: with both flags true, unlocking the session leaves isLocked() true and emits nothing;
// changed(false) follows when the saver ends too.
void LinuxLockWatch::set(bool* source, bool value)
{
    const bool before = isLocked();
    *source = value;
    if (isLocked() != before) emit changed(isLocked());
}

}  // namespace lumora
