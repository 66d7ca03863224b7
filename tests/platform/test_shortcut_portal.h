/*
 * Plays the portal's side of the shortcut conversation and records what it was asked. Once serve
 * has run, handleMessage answers calls on the portal's thread, while the test's thread sets the
 * answers and reads the records, so one mutex guards that shared state. An answer is read at the
 * moment its call is handled and must therefore be set before the client asks. The entry type and
 * its stream operators carry the shortcuts over D-Bus in both directions.
 */
#pragma once

// The desktop portal's GlobalShortcuts as documented: CreateSession and
// BindShortcuts answer with a request object's path and then its Response
// signal; presses come as Activated. Runs in a thread of its own, as the
// portal is another program (Lumora asks for its version blocking).

#include "tests/platform/desktop_fixture.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QThread>

namespace lumora::test {

struct PortalShortcutEntry {
    QString id;
    QVariantMap properties;
};

// Writes the D-Bus struct (sa{sv}). The reader below must take the fields in the same order.
inline QDBusArgument& operator<<(QDBusArgument& out, const PortalShortcutEntry& entry)
{
    out.beginStructure();
    out << entry.id << entry.properties;
    out.endStructure();
    return out;
}

inline const QDBusArgument& operator>>(const QDBusArgument& in, PortalShortcutEntry& entry)
{
    in.beginStructure();
    in >> entry.id >> entry.properties;
    in.endStructure();
    return in;
}

}  // namespace lumora::test

// Has to stand at global scope, hence the namespace closed above and opened again below. QVariant
// needs it to hold the type.
Q_DECLARE_METATYPE(lumora::test::PortalShortcutEntry)

namespace lumora::test {

class ShortcutPortal final : public QDBusVirtualObject {
public:
    static constexpr const char* kService = "org.freedesktop.portal.Desktop";
    static constexpr const char* kPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";

    struct Bind {
        QString session;
        QList<PortalShortcutEntry> shortcuts;
    };

    ShortcutPortal()
    {
        // Both the entry and its list must be registered before a message carries them, or Qt
        // D-Bus cannot marshal them.
        qDBusRegisterMetaType<PortalShortcutEntry>();
        qDBusRegisterMetaType<QList<PortalShortcutEntry>>();
    }

    // Serves on `bus` (a connection of its own) from a thread of its own.
    bool serve(QDBusConnection bus)
    {
        bus_ = bus;
        // SubPath also brings calls on paths below kPath here, such as Close on a session. The
        // object is registered before the name, so whoever finds the name finds the object behind
        // it.
        const bool served =
            bus_.registerVirtualObject(kPath, this, QDBusConnection::SubPath) && bus_.registerService(kService);
        thread_.start();
        // From here on calls are handled in thread_. Left in the test's thread, the object could
        // not answer a blocking call made from that same thread.
        moveToThread(&thread_);
        return served;
    }

    ~ShortcutPortal() override
    {
        // Unregistering comes first so that no new calls are routed here; then the loop is ended
        // and waited for, as a QThread must not be destroyed while it runs.
        bus_.unregisterService(kService);
        bus_.unregisterObject(kPath);
        thread_.quit();
        thread_.wait();
    }

    // What the desktop's dialog answers: 0 bound, 1 cancelled by the user.
    void setAnswer(uint response, QString words)
    {
        QMutexLocker lock(&mutex_);
        response_ = response;
        words_ = std::move(words);
    }
    void setVersion(uint version)
    {
        QMutexLocker lock(&mutex_);
        version_ = version;
    }
    QList<Bind> binds() const
    {
        QMutexLocker lock(&mutex_);
        return binds_;
    }
    QStringList closed() const
    {
        QMutexLocker lock(&mutex_);
        return closed_;
    }

    // The user pressed the bound key.
    void press(const QString& session, const QString& id = QStringLiteral("rain"))
    {
        // Neither session nor id is checked against the recorded binds, so a test can also send
        // presses that belong to someone else.
        auto signal = QDBusMessage::createSignal(kPath, kInterface, "Activated");
        signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(1234) << QVariantMap();
        bus_.send(signal);
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        QDBusConnection bus(connection);
        const QString member = message.member();
        const QList<QVariant> args = message.arguments();
        QMutexLocker lock(&mutex_);
        // The property's name is not looked at: a Get on this interface is answered with the
        // version, or with an error at version 0, as if the interface did not exist.
        if (member == "Get" && args.value(0).toString() == kInterface) {
            if (version_ == 0) {
                bus.send(message.createErrorReply(QDBusError::UnknownInterface, "no GlobalShortcuts"));
            } else {
                bus.send(message.createReply(QVariant::fromValue(QDBusVariant(version_))));
            }
            return true;
        }
        // Must come before the interface check below, since Close arrives on the Session
        // interface. The path it is called on names the session.
        if (message.interface() == "org.freedesktop.portal.Session" && member == "Close") {
            closed_ << message.path();
            bus.send(message.createReply());
            return true;
        }
        if (message.interface() != kInterface) return false;
        // A caller ":1.42" becomes "1_42", so with the token "abc" the handle ends in
        // "/request/1_42/abc". The client can work out this path itself and listen there before it
        // calls.
        const QString sender = message.service().mid(1).replace('.', '_');
        // The options are the last argument of both calls handled below.
        const auto options = qdbus_cast<QVariantMap>(args.value(args.size() - 1));
        const QString handle =
            QStringLiteral("%1/request/%2/%3").arg(kPath, sender, options.value("handle_token").toString());
        QVariantMap results;
        uint response = 0;
        if (member == "CreateSession") {
            results.insert("session_handle", QStringLiteral("%1/session/%2/%3")
                                                 .arg(kPath, sender, options.value("session_handle_token").toString()));
        } else if (member == "BindShortcuts" && args.size() == 4) {
            Bind bind{args.at(0).value<QDBusObjectPath>().path(),
                      qdbus_cast<QList<PortalShortcutEntry>>(args.at(1).value<QDBusArgument>())};
            // Recorded whatever the answer will be, so binds() lists requests, including cancelled
            // ones.
            binds_ << bind;
            response = response_;
            QList<PortalShortcutEntry> bound;
            for (const PortalShortcutEntry& each : bind.shortcuts) {
                // The wording is words_, whatever trigger was preferred: after setAnswer(0,
                // "Super+R") a request for CTRL+ALT+r is told "Super+R".
                bound << PortalShortcutEntry{each.id, {{"description", each.properties.value("description")},
                                                       {"trigger_description", words_}}};
            }
            if (response == 0) results.insert("shortcuts", QVariant::fromValue(bound));
        } else {
            return false;
        }
        // Reply and Response leave on one connection and arrive in this order. Response follows at
        // once, so a client that starts listening only after the reply may miss it.
        bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
        auto signal = QDBusMessage::createSignal(handle, "org.freedesktop.portal.Request", "Response");
        signal << response << results;
        bus.send(signal);
        return true;
    }

private:
    QDBusConnection bus_{QString()};
    QThread thread_;
    mutable QMutex mutex_;
    // Unless a test sets something else, the portal has version 1 and grants each bind.
    uint version_ = 1;
    uint response_ = 0;
    QString words_ = QStringLiteral("Ctrl+Alt+R");
    QList<Bind> binds_;
    QStringList closed_;
};

}  // namespace lumora::test
