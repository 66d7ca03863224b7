#pragma once

#include <QObject>

class QSocketNotifier;

namespace lumora {

// Notices when someone sets the real-time clock: a timerfd armed far ahead
// with TFD_TIMER_CANCEL_ON_SET, whose read fails with ECANCELED then.
class ClockWatch final : public QObject {
    Q_OBJECT
public:
    explicit ClockWatch(QObject* parent = nullptr);
    ~ClockWatch() override;

    // False when the kernel gave no timer (e.g. no file descriptors left);
    // then clock changes go unnoticed, and nothing else is wrong.
    bool isActive() const { return fd_ >= 0; }

signals:
    void clockChanged();

private:
    bool arm();
    void readable();
    void stop();

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace lumora
