#pragma once

// What the platform tests share beyond the event loop: private D-Bus daemons.

#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

namespace lumora::test {

// A dbus-daemon of our own, with a policy that lets anyone own any name:
// stands for the system bus (logind, timedated) or a session bus (portal).
class PrivateBus {
public:
    PrivateBus()
    {
        const QString config = dir_.filePath("bus.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) return;
        file.write(QStringLiteral(
                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig>\n"
                       "  <type>custom</type>\n"
                       "  <listen>unix:path=%1</listen>\n"
                       "  <auth>EXTERNAL</auth>\n"
                       "  <policy context=\"default\">\n"
                       "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                       "    <allow eavesdrop=\"true\"/>\n"
                       "    <allow own=\"*\"/>\n"
                       "  </policy>\n"
                       "</busconfig>\n")
                       .arg(dir_.filePath("socket"))
                       .toUtf8());
        file.close();
        // It complains on every start that it may not raise its file limit.
        daemon_.setStandardErrorFile(QProcess::nullDevice());
        daemon_.start("dbus-daemon", {"--nofork", "--nopidfile", "--print-address", "--config-file=" + config});
        if (!daemon_.waitForStarted(10000)) return;
        QDeadlineTimer deadline(10000);
        while (!daemon_.canReadLine() && !deadline.hasExpired()) daemon_.waitForReadyRead(100);
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }

    ~PrivateBus()
    {
        for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
        daemon_.terminate();
        if (!daemon_.waitForFinished(10000)) {
            daemon_.kill();
            daemon_.waitForFinished();
        }
    }

    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const QString& address() const { return address_; }

    // A new client connection, closed with the bus.
    QDBusConnection connect(const QString& role)
    {
        const QString name = QStringLiteral("%1-%2").arg(role).arg(reinterpret_cast<quintptr>(this));
        names_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

}  // namespace lumora::test
