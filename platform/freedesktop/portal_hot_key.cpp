/*
 * Binds one global shortcut through the desktop portal over D-Bus, as a chain of asynchronous
 * requests. registerKey asks for a session; response takes that answer and goes on through bind to
 * a second request, whose answer makes step_ bound. One request at a time is awaited, named by
 * pending_, and clearing or replacing that path is what makes late answers count for nothing.
 * Presses then arrive in activated, which passes on those of the current session. A refusal tears
 * everything down through unregisterKey before the listener hears of it.
 */
#include "platform/freedesktop/portal_hot_key.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>

namespace lumora {

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

// One entry of BindShortcuts' a(sa{sv}).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

// The order of the fields is the wire format (sa{sv}), so it must stay the same here and in the
// reading operator.
QDBusArgument& operator<<(QDBusArgument& out, const PortalShortcut& shortcut)
{
    out.beginStructure();
    out << shortcut.id << shortcut.properties;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, PortalShortcut& shortcut)
{
    in.beginStructure();
    in >> shortcut.id >> shortcut.properties;
    in.endStructure();
    return in;
}

}  // namespace
}  // namespace lumora

Q_DECLARE_METATYPE(lumora::PortalShortcut)

namespace lumora {

bool PortalHotKey::offered(QDBusConnection bus)
{
    if (!bus.isConnected()) return false;
    QDBusMessage get = QDBusMessage::createMethodCall(kPortal, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kShortcuts << QStringLiteral("version");
    // The portal starts on demand; a desktop without one answers at once.
    const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
    // An error or a timeout comes back as a message of another type, so both count as not offered.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    // Get wraps the property in a variant of its own, hence the two steps; a value that is no
    // number converts to 0 and fails the test.
    return reply.arguments().front().value<QDBusVariant>().variant().toUInt() >= 1;
}

// Modifiers come in this fixed order: Shift and Super with keysym 102 give "SHIFT+LOGO+f".
QString PortalHotKey::trigger(const KeyCombination& key)
{
    QStringList parts;
    if (key.modifiers & KeyCombination::Control) parts << QStringLiteral("CTRL");
    if (key.modifiers & KeyCombination::Alt) parts << QStringLiteral("ALT");
    if (key.modifiers & KeyCombination::Shift) parts << QStringLiteral("SHIFT");
    if (key.modifiers & KeyCombination::Super) parts << QStringLiteral("LOGO");
    // A Latin letter's keysym name is the letter itself.
    parts << QString(QChar(char16_t(key.keysym)));
    return parts.join(QLatin1Char('+'));
}

PortalHotKey::PortalHotKey(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus))
{
    // QtDBus can only send the shortcut list in bind, and read the one in response, once the entry
    // and its list are both registered.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    // Connected for the object's whole life, not per session; activated tells the sessions apart.
    bus_.connect(kPortal, kPath, kShortcuts, QStringLiteral("Activated"), this, SLOT(activated(QDBusMessage)));
}

PortalHotKey::~PortalHotKey()
{
    // Going, it tells nobody: whoever listened may be gone already.
    confirmed_ = nullptr;
    lost_ = nullptr;
    unregisterKey();
    bus_.disconnect(kPortal, kPath, kShortcuts, QStringLiteral("Activated"), this, SLOT(activated(QDBusMessage)));
}

bool PortalHotKey::registerKey(const KeyCombination& key, std::function<void()> pressed)
{
    // Comes before the connection check, so that a false return leaves nothing registered either.
    unregisterKey();
    if (!bus_.isConnected()) return false;
    key_ = key;
    pressed_ = std::move(pressed);
    step_ = Step::creating;
    QVariantMap options;
    // One counter serves session and request tokens, so none repeats: the first registration uses
    // lumora1 for the session, lumora2 for its request and lumora3 for BindShortcuts.
    options.insert(QStringLiteral("session_handle_token"), QStringLiteral("lumora%1").arg(++tokens_));
    request(QStringLiteral("CreateSession"), {}, options);
    return true;
}

void PortalHotKey::unregisterKey()
{
    // Read before step_ is reset below: only a finished binding is reported as gone, not an
    // attempt still under way.
    const bool wasBound = step_ == Step::bound;
    if (!pending_.isEmpty()) watchRequest(pending_, false);
    pending_.clear();
    // Set only once CreateSession has been answered. The reply to Close is not waited for.
    if (!session_.isEmpty()) {
        bus_.asyncCall(QDBusMessage::createMethodCall(kPortal, session_, QStringLiteral("org.freedesktop.portal.Session"),
                                                      QStringLiteral("Close")));
    }
    session_.clear();
    key_.reset();
    pressed_ = nullptr;
    // The state is fully reset before the callback, which therefore finds registered() empty.
    step_ = Step::none;
    // Nothing is bound any more: the settings stop naming a key.
    if (wasBound && confirmed_) confirmed_(QString());
}

void PortalHotKey::request(const QString& method, QList<QVariant> arguments, QVariantMap options)
{
    const QString token = QStringLiteral("lumora%1").arg(++tokens_);
    options.insert(QStringLiteral("handle_token"), token);
    // Where the portal puts the request object: watched before asking, so
    // that no answer comes before the watch.
    QString sender = bus_.baseService().mid(1);
    // A bus name of ":1.42" becomes "1_42", which makes the path
    // "/org/freedesktop/portal/desktop/request/1_42/lumora2".
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    pending_ = kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    watchRequest(pending_, true);
    QDBusMessage call = QDBusMessage::createMethodCall(kPortal, kPath, kShortcuts, method);
    // The options map is the last argument of both methods called this way.
    arguments << options;
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    // `asked` keeps the path this call was made for. When the Response overtakes the reply,
    // pending_ is already empty or names the next request, which this reply must not touch.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, asked = pending_](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusReply<QDBusObjectPath> handle = *w;
        if (asked != pending_) return;  // given up meanwhile
        if (!handle.isValid()) {
            refused();
            return;
        }
        // An older portal names the request object itself.
        if (handle.value().path() != pending_) {
            // The watch and pending_ move together, since response drops signals from any other
            // path.
            watchRequest(pending_, false);
            pending_ = handle.value().path();
            watchRequest(pending_, true);
        }
    });
}

void PortalHotKey::watchRequest(const QString& path, bool on)
{
    if (on) {
        bus_.connect(kPortal, path, kRequest, QStringLiteral("Response"), this, SLOT(response(QDBusMessage)));
    } else {
        bus_.disconnect(kPortal, path, kRequest, QStringLiteral("Response"), this, SLOT(response(QDBusMessage)));
    }
}

void PortalHotKey::response(const QDBusMessage& message)
{
    if (message.path() != pending_ || message.arguments().size() < 2) return;
    // Done with before anything below runs: bind puts a new request into pending_, which clearing
    // it later would lose.
    watchRequest(pending_, false);
    pending_.clear();
    // 0 means success; other codes mean that the user cancelled or the request ended in another
    // way.
    const uint code = message.arguments().at(0).toUInt();
    const QVariantMap results = qdbus_cast<QVariantMap>(message.arguments().at(1));
    if (code != 0) {
        refused();
        return;
    }
    if (step_ == Step::creating) {
        // Documented as a string, for historical reasons; an object path from
        // a portal that mends it.
        const QVariant handle = results.value(QStringLiteral("session_handle"));
        session_ = handle.canConvert<QDBusObjectPath>() && handle.userType() == qMetaTypeId<QDBusObjectPath>()
                       ? handle.value<QDBusObjectPath>().path()
                       : handle.toString();
        if (session_.isEmpty()) {
            refused();
            return;
        }
        bind();
        return;
    }
    if (step_ != Step::binding) return;
    step_ = Step::bound;
    QString words;
    const QVariant list = results.value(QStringLiteral("shortcuts"));
    // Without a list in the answer the variant has another type and `words` stays empty, yet the
    // shortcut counts as bound.
    if (list.userType() == qMetaTypeId<QDBusArgument>()) {
        for (const PortalShortcut& shortcut : qdbus_cast<QList<PortalShortcut>>(list.value<QDBusArgument>())) {
            if (shortcut.id == QLatin1String(kShortcutId)) {
                words = shortcut.properties.value(QStringLiteral("trigger_description")).toString();
            }
        }
    }
    if (confirmed_) confirmed_(words);
}

void PortalHotKey::bind()
{
    // Set before the request goes out, so that its answer is taken for the binding and not for a
    // new session.
    step_ = Step::binding;
    QVariantMap properties;
    properties.insert(QStringLiteral("description"), QStringLiteral("Start red envelope rain"));
    if (key_) properties.insert(QStringLiteral("preferred_trigger"), trigger(*key_));
    const QList<PortalShortcut> shortcuts{{QString::fromLatin1(kShortcutId), properties}};
    // No parent window: the request comes from the tray or the settings,
    // not from one window the dialog belongs to.
    request(QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(shortcuts), QString()}, {});
}

void PortalHotKey::refused()
{
    // Read before unregisterKey clears key_. Only `lost_` runs here, not `confirmed_`, since no
    // request is pending any more once step_ is bound.
    const bool had = key_.has_value();
    unregisterKey();
    if (had && lost_) lost_();
}

void PortalHotKey::activated(const QDBusMessage& message)
{
    const QList<QVariant> args = message.arguments();
    if (session_.isEmpty() || args.size() < 2 || !pressed_) return;
    // The portal sends the signal from its one shared object, so the session path has to match
    // too: a late press from a closed session is dropped.
    if (args.at(0).value<QDBusObjectPath>().path() != session_ || args.at(1).toString() != QLatin1String(kShortcutId))
        return;
    pressed_();
}

}  // namespace lumora
