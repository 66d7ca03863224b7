// A second Lumora-like process for the single-instance tests, so starts can
// race and crash for real.
//
//   single_instance_peer listen NAME START [--user UID] [--spare-files N] [--files N] [--wait MS]
//       Prints "ready" and waits for the end of the FIFO START (one close
//       wakes every peer at once), then tries to become the instance on
//       NAME and prints "listening", "taken" or "failed: …". Listening, it
//       answers "ping" with its pid and ends on "quit". --user runs it as
//       that user, as root may. --spare-files leaves the instance only N
//       file descriptors beyond those it holds once listening, so a flood
//       runs it out of them soon; --files sets the whole limit; --wait sets
//       how long a peer may stay.
//   single_instance_peer lock NAME
//       Holds NAME's start-up lock, prints "locked" and waits to be killed.

#include "session/single_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QLockFile>
#include <QTimer>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

struct Options {
    int spareFiles = -1;
    int files = -1;  // the whole descriptor limit
    lumora::SingleInstance::Limits limits;
};

// Lowers the descriptor limit to those open now plus `spare`.
bool leaveSpare(int spare)
{
    const auto open = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
    const rlimit limit{rlim_t(open + spare), rlim_t(open + spare)};
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

int listen(QCoreApplication& app, const QString& name, const char* start, const Options& options)
{
    lumora::SingleInstance instance(name, options.limits);
    const int fifo = ::open(start, O_RDONLY);
    say(QStringLiteral("ready"));
    char byte = 0;
    while (fifo >= 0 && ::read(fifo, &byte, 1) > 0) {
    }
    instance.handle = [&app](const QString& command, const lumora::SingleInstance::Activation&) -> lumora::SingleInstance::Reply {
        if (command == QLatin1String("ping")) return {0, QStringLiteral("pong %1").arg(::getpid())};
        if (command == QLatin1String("quit")) {
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
            return {0, QStringLiteral("bye")};
        }
        return {2, QStringLiteral("unknown command")};
    };
    switch (instance.listen()) {
    case lumora::SingleInstance::Listen::listening:
        if (options.files >= 0) {
            const rlimit limit{rlim_t(options.files), rlim_t(options.files)};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
                say(QStringLiteral("failed: setrlimit"));
                return 1;
            }
        }
        if (options.spareFiles >= 0 && !leaveSpare(options.spareFiles)) {
            say(QStringLiteral("failed: setrlimit"));
            return 1;
        }
        say(QStringLiteral("listening"));
        return app.exec();
    case lumora::SingleInstance::Listen::taken:
        say(QStringLiteral("taken"));
        return 0;
    case lumora::SingleInstance::Listen::failed:
        say(QStringLiteral("failed: ") + instance.errorString());
        return 1;
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 4; i + 1 < argc; i += 2) {
        const unsigned long value = std::stoul(argv[i + 1]);
        if (std::strcmp(argv[i], "--user") == 0) {
            if (::setgid(uid_t(value)) != 0 || ::setuid(uid_t(value)) != 0) {
                std::perror("setuid");
                return 1;
            }
        } else if (std::strcmp(argv[i], "--spare-files") == 0) {
            options.spareFiles = int(value);
        } else if (std::strcmp(argv[i], "--files") == 0) {
            options.files = int(value);
        } else if (std::strcmp(argv[i], "--wait") == 0) {
            options.limits.wait = std::chrono::milliseconds(value);
        }
    }
    if (argc > 4) argc = 4;
    if (argc < 3) {
        std::fputs("usage: single_instance_peer listen NAME START [--user UID] | lock NAME\n", stderr);
        return 2;
    }
    QCoreApplication app(argc, argv);
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    if (mode == QLatin1String("listen") && argc == 4) return listen(app, name, argv[3], options);
    if (mode == QLatin1String("lock")) {
        QLockFile lock(name + QStringLiteral(".lock"));
        if (!lock.lock()) return 1;
        say(QStringLiteral("locked"));
        for (;;) ::pause();
    }
    std::fputs("single_instance_peer: bad arguments\n", stderr);
    return 2;
}
