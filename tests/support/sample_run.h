#pragma once

// The real program in sample mode, run to its end: what it printed and how
// it ended.

#include "tests/support/event_loop.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace lumora::test {

struct SampleRun {
    bool ended = false;
    int exitCode = -1;
    QString output;  // standard output
    QString errors;  // standard error
};

// `binary --sample-lanterns` in `environment`, quitting after `exitAfterMs`.
inline SampleRun runSample(const char* binary, QProcessEnvironment environment, int exitAfterMs = 1500)
{
    environment.insert("LUMORA_TEST_SAMPLE_EXIT", QString::number(exitAfterMs));
    environment.insert("LUMORA_REDUCE_MOTION", "0");
    QProcess lumora;
    lumora.setProcessEnvironment(environment);
    lumora.start(binary, {"--sample-lanterns"});
    SampleRun run;
    if (!lumora.waitForStarted()) return run;
    run.ended = eventually([&] { return lumora.state() == QProcess::NotRunning; }, 30);
    run.exitCode = lumora.exitCode();
    run.output = QString::fromUtf8(lumora.readAllStandardOutput());
    run.errors = QString::fromUtf8(lumora.readAllStandardError());
    return run;
}

}  // namespace lumora::test
