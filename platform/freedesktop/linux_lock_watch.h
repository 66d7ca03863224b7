#pragma once

#include "platform/lock_watch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

namespace lumora {

// The session's lock from logind (LockedHint, and the Lock and Unlock
// requests of the session) and the screen saver from
// org.freedesktop.ScreenSaver where one runs. Every call is asynchronous: a
// bus that is slow to answer never holds the program up, and until an answer
// comes the session counts as unlocked.
class LinuxLockWatch final : public LockWatch {
    Q_OBJECT
public:
    // Either bus may be disconnected; then that source stays silent.
    LinuxLockWatch(QDBusConnection systemBus, QDBusConnection sessionBus, QObject* parent = nullptr);

    bool isLocked() const override { return sessionLocked_ || saverActive_; }
    // The logind session followed, once found; empty before.
    QString sessionPath() const { return sessionPath_; }

public slots:  // QtDBus connects only to public slots
    void sessionLocked(const QDBusMessage& message);
    void sessionUnlocked(const QDBusMessage& message);
    void sessionPropertiesChanged(const QDBusMessage& message);
    void saverActiveChanged(const QDBusMessage& message);

private:
    void findSession();
    void followSession(const QString& path);
    void readLockedHint();
    void readSaver();
    void set(bool* source, bool value);

    QDBusConnection system_;
    QDBusConnection session_;
    QString sessionPath_;
    bool sessionLocked_ = false;
    bool saverActive_ = false;
};

}  // namespace lumora
