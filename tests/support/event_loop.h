#pragma once

// What every test on the test desktop shares: the guard that keeps them off
// a developer's own desktop, waiting on the event loop, and running tools.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>

#include <functional>

namespace lumora::test {

// These tests move the pointer, grab keys and switch desktops, so they run
// only inside tests/support/desktop-session, never on someone's desktop.
inline const char* whyNoDesktop()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return "no X display: run through tests/support/desktop-session";
    }
    if (qEnvironmentVariableIsEmpty("LUMORA_TEST_SESSION")) {
        return "not inside the test desktop: run through tests/support/desktop-session";
    }
    return nullptr;
}

#define LUMORA_REQUIRE_DESKTOP()                                \
    do {                                                        \
        if (const char* why = ::lumora::test::whyNoDesktop()) { \
            GTEST_SKIP() << why;                                \
        }                                                       \
    } while (0)

// The program reads the tests' environment switches only when built with
// -DLUMORA_TEST_HOOKS=ON, as script/test does.
#ifdef LUMORA_TEST_HOOKS
#define LUMORA_REQUIRE_TEST_HOOKS() \
    do {                            \
    } while (0)
#else
#define LUMORA_REQUIRE_TEST_HOOKS() GTEST_SKIP() << "built without LUMORA_TEST_HOOKS"
#endif

// Runs the event loop until `done` holds or `seconds` pass; the answer of
// `done` at the end. Speed is never asserted: the limit only ends a hang.
inline bool eventually(const std::function<bool()>& done, int seconds = 15)
{
    QDeadlineTimer deadline(seconds * 1000);
    while (!done()) {
        if (deadline.hasExpired()) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Lets queued events and late X replies arrive, for checks that something
// did NOT happen after an action already seen to be complete.
inline void settle(int milliseconds = 400)
{
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// Runs a tool to its end (reaped) and says whether it exited with 0. The
// event loop keeps running meanwhile, so our windows answer the X server.
inline bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) return false;
    const bool ended = eventually([&] { return process.state() == QProcess::NotRunning; }, 30);
    if (!ended) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}  // namespace lumora::test
