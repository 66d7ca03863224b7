#pragma once

#include <QObject>

namespace lumora {

// System events a long-running desktop program must follow. A source that is
// missing (no system bus, no logind, no timedated) simply never reports.
class SystemWatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void aboutToSleep();   // logind PrepareForSleep(true)
    void woke();           // logind PrepareForSleep(false)
    void clockChanged();   // the real-time clock was set (not its normal running)
    void timeZoneChanged(); // timedated's Timezone or /etc/localtime changed
};

}  // namespace lumora
