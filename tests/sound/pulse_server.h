#pragma once

// A PulseAudio server of the test's own, at its own socket, with one null
// sink "own_null": killed and started again by its process id, or paused
// as a server that never answers.

#include "tests/support/event_loop.h"

#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/prctl.h>

namespace lumora::test {

class PulseServer {
public:
    PulseServer() = default;
    ~PulseServer() { kill(); }
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // The server string clients use; the same across restarts.
    QString address() const { return "unix:" + dir_.filePath("socket"); }
    QString sink() const { return "own_null"; }

    // Started, and up once it answers.
    bool start()
    {
        kill();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", dir_.path());
        // Off the session bus, where the session's own server holds the name.
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        environment.remove("DISPLAY");
        process_.setProcessEnvironment(environment);
        // Nothing of it may outlive the test, nor hold CTest's output pipe open.
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process_.start("pulseaudio", {"--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no",
                                      "--disallow-exit", "--log-level=error",
                                      "--load=module-null-sink sink_name=" + sink(),
                                      "--load=module-native-protocol-unix auth-anonymous=1 socket=" +
                                          dir_.filePath("socket")});
        return process_.waitForStarted(10000) &&
               eventually([this] { return run("pactl", {"--server=" + address(), "info"}); });
    }

    // As in a crash.
    void kill()
    {
        if (process_.state() == QProcess::NotRunning) return;
        if (paused_) resume();
        process_.kill();
        process_.waitForFinished();
    }

    // Stopped: its socket takes connections, but nothing answers.
    void pause()
    {
        ::kill(pid_t(process_.processId()), SIGSTOP);
        paused_ = true;
    }
    void resume()
    {
        ::kill(pid_t(process_.processId()), SIGCONT);
        paused_ = false;
    }

private:
    QTemporaryDir dir_;
    QProcess process_;
    bool paused_ = false;
};

}  // namespace lumora::test
