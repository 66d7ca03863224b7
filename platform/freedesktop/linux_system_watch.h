#pragma once

#include "platform/system_watch.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QFileSystemWatcher;

namespace lumora {

class ClockWatch;

// Sleep and wake from logind (with a delay lock on sleep), time-zone changes from timedated and the zone
// file, clock changes from a timerfd.
class LinuxSystemWatch final : public SystemWatch {
    Q_OBJECT
public:
    // `systemBus` may be disconnected: then only the clock and the zone file
    // are watched. `zoneFile` is the system's zone link.
    explicit LinuxSystemWatch(QDBusConnection systemBus, QString zoneFile = QStringLiteral("/etc/localtime"),
                              QObject* parent = nullptr);
    ~LinuxSystemWatch() override;

    // The bus to use: LUMORA_SYSTEM_BUS_ADDRESS when set (tests), else the
    // system bus.
    static QDBusConnection defaultSystemBus();

    bool isClockWatched() const;
    bool isBusWatched() const { return bus_.isConnected(); }
    bool holdsSleepLock() const override { return sleepLock_.isValid(); }

public slots:  // QtDBus connects only to public slots
    // Whole messages: QtDBus 6.4 connects typed slots unreliably.
    void prepareForSleep(const QDBusMessage& message);
    void propertiesChanged(const QDBusMessage& message);

private:
    void takeSleepLock();
    void zoneFileTouched();
    QByteArray zoneSignature() const;

    QDBusConnection bus_;
    QString zoneFile_;
    QByteArray zone_;
    ClockWatch* clock_ = nullptr;
    QFileSystemWatcher* files_ = nullptr;
    QDBusUnixFileDescriptor sleepLock_;  // logind waits while it is open
    bool asking_ = false;                // an Inhibit call is on its way
};

}  // namespace lumora
