/*
 * Starts the test window as a child process forced onto Wayland and reads its standard output as
 * the record of what reached it. The constructor waits for the "ready" line, the queries reread
 * the growing output, and the destructor ends the process.
 */
#pragma once

// Another application's native Wayland window for the Wayland tests
// (tests/support/test_window.cpp), and what it says it received.

#include "tests/support/event_loop.h"

#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace lumora::test {

class NativeWindow {
public:
    // Returns once "ready" is read or after 30 seconds at the latest, without reporting failure,
    // so a test has to check shown() first.
    explicit NativeWindow(bool fullScreen = false)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "wayland");
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(LUMORA_TEST_WINDOW, fullScreen ? QStringList{"--full-screen"} : QStringList{});
        process_.waitForStarted(10000);
        eventually([&] { return lines().contains("ready"); }, 30);
    }
    ~NativeWindow()
    {
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    bool shown() { return lines().contains("ready"); }
    QStringList said() { return lines(); }
    // The presses it received, in its own coordinates.
    QList<QPoint> presses()
    {
        QList<QPoint> found;
        for (const QString& line : lines()) {
            const QStringList parts = line.split(' ');
            // "press 12 34" becomes QPoint(12, 34); "ready" and "move" lines are passed over.
            if (parts.size() == 3 && parts[0] == "press") found.append(QPoint(parts[1].toInt(), parts[2].toInt()));
        }
        return found;
    }

private:
    // Each read drains the pipe, so the text is kept in output_ and every call returns all lines
    // since the start.
    QStringList lines()
    {
        output_ += QString::fromUtf8(process_.readAllStandardOutput());
        return output_.split('\n', Qt::SkipEmptyParts);
    }

    QProcess process_;
    QString output_;
};

}  // namespace lumora::test
