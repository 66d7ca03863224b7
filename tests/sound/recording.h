#pragma once

// What reaches a PulseAudio sink, recorded from its monitor with parec:
// mono 16-bit 44.1 kHz, the format of Lumora's sounds.

#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include <signal.h>
#include <sys/prctl.h>

namespace lumora::test {

class Recording {
public:
    static constexpr qint64 bytesPerSecond = 44100 * 2;

    // Records the sink's monitor on the server PULSE_SERVER names; ready
    // once the first samples arrive, so nothing played after is missed. An
    // idle null sink may take up to two seconds to deliver them: tests share
    // one recording where they can.
    explicit Recording(const QString& sink = "lumora_null", const QString& server = {})
        : file_(dir_.filePath("monitor.raw"))
    {
        QStringList arguments{"-d", sink + ".monitor", "--raw", "--format=s16le", "--channels=1", "--rate=44100",
                              "--latency-msec=20"};
        if (!server.isEmpty()) arguments.prepend("--server=" + server);
        process_.setStandardOutputFile(file_);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A test process that dies must not leave the recorder holding CTest's pipe.
        process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process_.start("parec", arguments);
        ready_ = process_.waitForStarted(10000) && eventually([this] { return bytes() > 0; }, 10);
    }
    ~Recording() { finish(); }
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    bool ready() const { return ready_; }
    qint64 bytes() const { return QFileInfo(file_).size(); }

    // Lets `seconds` more of the sink's output arrive: counted in samples,
    // not on the clock, so a slow machine still records all of it.
    bool record(double seconds)
    {
        const qint64 until = bytes() + qint64(seconds * bytesPerSecond);
        return eventually([&] { return bytes() >= until; }, 10);
    }

    // Where the recording is now, to measure from.
    qint64 mark() const { return bytes(); }

    // The samples recorded since `from`.
    std::vector<int> samplesSince(qint64 from) const
    {
        QFile file(file_);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(from)) return {};
        const QByteArray data = file.readAll();
        std::vector<int> samples;
        samples.reserve(size_t(data.size() / 2));
        for (qsizetype i = 0; i + 1 < data.size(); i += 2) samples.push_back(qFromLittleEndian<qint16>(data.constData() + i));
        return samples;
    }

    // The largest magnitude of a sample recorded since `from`.
    int peakSince(qint64 from) const
    {
        if (!QFileInfo(file_).exists()) return -1;
        int peak = 0;
        for (const int sample : samplesSince(from)) peak = std::max(peak, std::abs(sample));
        return peak;
    }

private:
    void finish()
    {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    QTemporaryDir dir_;
    QString file_;
    QProcess process_;
    bool ready_ = false;
};

// A suite whose tests listen to the test desktop's sink, recorded once for
// all of them (an idle null sink is slow to deliver its first samples).
class RecordedSuite : public ::testing::Test {
protected:
    static void TearDownTestSuite() { monitor_.reset(); }

    static Recording& monitor()
    {
        if (!monitor_) monitor_ = std::make_unique<Recording>();
        return *monitor_;
    }

private:
    static inline std::unique_ptr<Recording> monitor_;
};

}  // namespace lumora::test
