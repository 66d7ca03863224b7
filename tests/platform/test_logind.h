#pragma once

// logind as far as Lumora asks it: the caller's session with its
// LockedHint, and "delay" inhibitor locks handed out as pipes whose far end
// tells when the holder let go.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <poll.h>
#include <unistd.h>

namespace lumora::test {

class TestLogind final : public QDBusVirtualObject {
public:
    static constexpr const char* kService = "org.freedesktop.login1";
    static constexpr const char* kPath = "/org/freedesktop/login1";
    static constexpr const char* kSessionPath = "/org/freedesktop/login1/session/_31";

    ~TestLogind() override
    {
        for (int fd : locks) ::close(fd);
    }

    // Registers on `bus` under logind's name; false when that fails.
    bool serve(QDBusConnection& bus)
    {
        return bus.registerVirtualObject(kPath, this, QDBusConnection::SubPath) && bus.registerService(kService);
    }

    bool lockedHint = false;
    QList<QStringList> inhibitions;  // the arguments of every Inhibit call
    QList<int> locks;                // our end of every lock handed out

    // Whether the holder closed lock `i` (every copy of its end).
    bool released(qsizetype i) const
    {
        pollfd p{locks.at(i), POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        QDBusConnection bus(connection);
        const QString member = message.member();
        const auto args = message.arguments();
        if (message.path() == kPath && (member == "GetSessionByPID" || member == "GetSession")) {
            bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(kSessionPath))));
        } else if (message.path() == kSessionPath && member == "Get" && args.size() == 2 &&
                   args.at(1).toString() == "LockedHint") {
            bus.send(message.createReply(QVariant::fromValue(QDBusVariant(lockedHint))));
        } else if (message.path() == kPath && member == "Inhibit") {
            QStringList strings;
            for (const QVariant& a : args) strings << a.toString();
            inhibitions << strings;
            int ends[2];
            if (::pipe(ends) != 0) return false;
            locks << ends[0];
            bus.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]))));
            ::close(ends[1]);
        } else {
            return false;
        }
        return true;
    }
};

}  // namespace lumora::test
