/*
 * Works out whether motion should be reduced from three settings read through the desktop portal,
 * and keeps that answer current. The constructor subscribes to SettingChanged, then reads all
 * three sources with blocking calls. Later a signal or a portal taking its name refreshes the
 * stored answers, and update() folds them into one flag and emits changed when it flips. The
 * appearance setting ranks first, then GNOME's, then KDE's: a lower one counts while those above
 * it are silent. A forced override leaves the constructor before any subscription, so the flag
 * then stays as forced.
 */
#include "platform/freedesktop/dbus_reduce_motion.h"

#include "platform/null_services.h"

#include <QDBusServiceWatcher>

namespace lumora {

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");

const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kReducedMotion = QStringLiteral("reduced-motion");
const QString kGnome = QStringLiteral("org.gnome.desktop.interface");
const QString kEnableAnimations = QStringLiteral("enable-animations");
const QString kKde = QStringLiteral("org.kde.kdeglobals.KDE");
const QString kAnimationFactor = QStringLiteral("AnimationDurationFactor");

// A portal that is being started may take a while; a hung one must not hang
// the program's start (ms).
constexpr int kCallTimeout = 2000;

// Strips however many layers there are, so callers need not know which method or signal delivered
// the value. A bare value comes back unchanged.
QVariant unwrap(QVariant value)
{
    // Read answers a variant inside a variant; ReadOne one level less.
    while (value.metaType() == QMetaType::fromType<QDBusVariant>()) value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

// True means reduce, false means do not, none means the source is silent and the next one decides.
// GNOME's key has the opposite sense, so enable-animations = false gives true.
std::optional<bool> interpret(const QString& key, const QVariant& value)
{
    bool ok = false;
    if (key == kReducedMotion) {
        // 0: no preference, 1: reduce.
        const uint v = value.toUInt(&ok);
        // Any other number, 0 included, gives false rather than none, so it still outranks GNOME
        // and KDE.
        if (ok) return v == 1;
    } else if (key == kEnableAnimations) {
        // The type is checked first because toBool() would also turn strings and numbers into an
        // answer.
        if (value.metaType() == QMetaType::fromType<bool>()) return !value.toBool();
    } else if (key == kAnimationFactor) {
        const double v = value.toDouble(&ok);
        // Only a factor of 0 or less counts: 0.5 shortens animations but gives false here.
        if (ok) return v <= 0;
    }
    return std::nullopt;
}

}  // namespace

DBusReduceMotion::DBusReduceMotion(QDBusConnection sessionBus, QObject* parent)
    : ReduceMotion(parent), bus_(std::move(sessionBus))
{
    if (const auto forced = reduceMotionOverride()) {
        enabled_ = *forced;
        overridden_ = true;
        return;
    }
    if (!bus_.isConnected()) return;
    // Subscribed before the first read, so a change made while the reads run still arrives
    // afterwards through the event loop.
    bus_.connect(kPortal, kPortalPath, kSettings, QStringLiteral("SettingChanged"), this,
                 SLOT(settingChanged(QDBusMessage)));
    // A portal still starting at login answers nothing at first: read again
    // when it takes its name.
    auto* watcher = new QDBusServiceWatcher(kPortal, bus_, QDBusServiceWatcher::WatchForRegistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        readAll();
        update();
    });
    readAll();
    // Set directly, not through update(): nobody can be connected to changed while the constructor
    // runs.
    enabled_ = portal_.value_or(gnome_.value_or(kde_.value_or(false)));
}

void DBusReduceMotion::readAll()
{
    const std::pair<const QString&, const QString&> sources[] = {
        {kAppearance, kReducedMotion}, {kGnome, kEnableAnimations}, {kKde, kAnimationFactor}};
    // Same order as the sources above; the loop pairs them by index.
    std::optional<bool>* answers[] = {&portal_, &gnome_, &kde_};
    for (int i = 0; i < 3; ++i) {
        QVariant value;
        const Read result = read(sources[i].first, sources[i].second, value);
        // Stopping here keeps a hung portal's cost to one timeout, 2 s instead of 3 × 2 s. The
        // sources not reached keep their earlier answers.
        if (result == Read::NoPortal) break;
        *answers[i] = result == Read::Value ? interpret(sources[i].second, value) : std::nullopt;
    }
}

// Tries ReadOne, then Read, and sorts the outcome: Value fills `value`, Missing silences this one
// source, and NoPortal tells readAll() to give up on the rest.
DBusReduceMotion::Read DBusReduceMotion::read(const QString& space, const QString& key, QVariant& value)
{
    for (const QString& method : {QStringLiteral("ReadOne"), QStringLiteral("Read")}) {
        auto call = QDBusMessage::createMethodCall(kPortal, kPortalPath, kSettings, method);
        call << space << key;
        const QDBusMessage reply = bus_.call(call, QDBus::Block, kCallTimeout);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            value = unwrap(reply.arguments().front());
            return Read::Value;
        }
        const QString error = reply.errorName();
        // Portals before version 2 know only Read.
        if (error == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) continue;
        // These errors concern the service or the bus, not the key, so asking for another key
        // would fail or wait the same way.
        if (error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
            error == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
            error == QLatin1String("org.freedesktop.DBus.Error.Timeout") ||
            error == QLatin1String("org.freedesktop.DBus.Error.Disconnected")) {
            return Read::NoPortal;
        }
        // For instance a portal that does not know the key; the other sources are still worth
        // asking.
        return Read::Missing;
    }
    return Read::Missing;
}

void DBusReduceMotion::settingChanged(const QDBusMessage& message)
{
    const auto args = message.arguments();
    // The slot is public and can be called without a subscription, so the override is checked here
    // as well.
    if (overridden_ || args.size() < 3) return;
    const QString space = args.at(0).toString();
    const QString key = args.at(1).toString();
    const QVariant v = unwrap(args.at(2));
    if (space == kAppearance && key == kReducedMotion) {
        // A value that cannot be interpreted clears the answer, which hands the decision to the
        // next source.
        portal_ = interpret(key, v);
    } else if (space == kGnome && key == kEnableAnimations) {
        gnome_ = interpret(key, v);
    } else if (space == kKde && key == kAnimationFactor) {
        kde_ = interpret(key, v);
    } else {
        // The portal announces other settings through the same signal.
        return;
    }
    update();
}

void DBusReduceMotion::update()
{
    // With portal_ none, gnome_ false and kde_ true the result is false: GNOME has answered, so
    // KDE is not consulted.
    const bool enabled = portal_.value_or(gnome_.value_or(kde_.value_or(false)));
    if (enabled == enabled_) return;
    enabled_ = enabled;
    emit changed(enabled_);
}

}  // namespace lumora
