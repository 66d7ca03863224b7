#pragma once

// A program run to its end, as a command line runs it: what it printed and
// how it ended.

#include "tests/support/event_loop.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace lumora::test {

struct Outcome {
    int status = -1;  // -1: it did not start or did not end
    QString out;      // standard output, trimmed
    QString err;      // standard error, trimmed
};

inline Outcome runToEnd(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Outcome outcome;
    if (!process.waitForStarted(10000)) return outcome;
    if (!eventually([&] { return process.state() == QProcess::NotRunning; }, 60)) {
        process.kill();
        process.waitForFinished();
        return outcome;
    }
    outcome.status = process.exitCode();
    outcome.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    outcome.err = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return outcome;
}

}  // namespace lumora::test
