#include "platform/clock_watch.h"

#include <QSocketNotifier>

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace lumora {

namespace {

// How far ahead the timer is armed; it only exists to be cancelled (s).
constexpr time_t kHorizon = 10 * 365 * 24 * 3600;

}  // namespace

ClockWatch::ClockWatch(QObject* parent) : QObject(parent)
{
    fd_ = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0) return;
    if (!arm()) {
        stop();
        return;
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ClockWatch::readable);
}

ClockWatch::~ClockWatch()
{
    stop();
}

bool ClockWatch::arm()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    itimerspec alarm{};
    alarm.it_value.tv_sec = now.tv_sec + kHorizon;
    return timerfd_settime(fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &alarm, nullptr) == 0;
}

void ClockWatch::readable()
{
    uint64_t expirations = 0;
    const ssize_t n = read(fd_, &expirations, sizeof expirations);
    if (n == sizeof expirations) {
        // Ten years went by: arm again.
        if (!arm()) stop();
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n < 0 && errno == ECANCELED) {
        // A cancelled timer stays cancelled until it is armed again.
        if (!arm()) stop();
        emit clockChanged();
        return;
    }
    stop();
}

void ClockWatch::stop()
{
    delete notifier_;
    notifier_ = nullptr;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

}  // namespace lumora
