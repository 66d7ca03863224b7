#pragma once

#include <QObject>

namespace lumora {

// System events a long-running desktop program must follow. A source that is
// missing (no system bus, no logind, no timedated) simply never reports.
class SystemWatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether logind waits for us before sleep (a "delay" inhibitor lock).
    virtual bool holdsSleepLock() const { return false; }

signals:
    // logind PrepareForSleep(true). The sleep lock is released once every
    // handler connected directly has returned and the event loop has run
    // once more, so what they closed is gone from the screen before sleep.
    void aboutToSleep();
    void woke();           // logind PrepareForSleep(false)
    void clockChanged();   // the real-time clock was set (not its normal running)
    void timeZoneChanged(); // timedated's Timezone or /etc/localtime changed
};

}  // namespace lumora
