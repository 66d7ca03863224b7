#include "app/quit_signals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace lumora {

namespace {

// The pipe's writing end, for the handler: a plain int is all it may touch.
volatile sig_atomic_t writeEnd = -1;

constexpr int kSignals[] = {SIGTERM, SIGINT};

void handler(int)
{
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a quit; nothing else may be done here.
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    errno = saved;
}

void setAction(void (*action)(int))
{
    struct sigaction what {};
    what.sa_handler = action;
    sigemptyset(&what.sa_mask);
    what.sa_flags = SA_RESTART;
    for (const int signal : kSignals) ::sigaction(signal, &what, nullptr);
}

}  // namespace

QuitSignals::QuitSignals(std::function<void()> quit, QObject* parent) : QObject(parent), quit_(std::move(quit))
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;  // then the signals keep their default action
    read_.reset(ends[0]);
    write_.reset(ends[1]);
    writeEnd = write_.get();
    notifier_ = std::make_unique<QSocketNotifier>(read_.get(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitSignals::received);
    setAction(handler);
}

QuitSignals::~QuitSignals()
{
    if (!write_) return;
    setAction(SIG_DFL);
    writeEnd = -1;
}

void QuitSignals::received()
{
    char bytes[16];
    while (::read(read_.get(), bytes, sizeof bytes) > 0) {
    }
    // Asked again while quitting, the process ends as it would have.
    setAction(SIG_DFL);
    if (quit_) quit_();
}

}  // namespace lumora
