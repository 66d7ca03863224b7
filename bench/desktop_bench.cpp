// Measures what the overlays cost the whole desktop on a real X server: CPU
// of this process, of the X server and of the compositor over the same
// interval, and frames a second. Run through bench/desktop-cpu, which starts
// the desktop and names the other two processes:
//
//     LUMORA_BENCH_XSERVER=<pid> LUMORA_BENCH_COMPOSITOR=<pid>
//         lumora-desktop-bench lanterns [seconds] | hidden [seconds] | round | fireworks
//
// Besides the CPU shares, Lumora's wake-ups a minute (voluntary context
// switches of all its threads) and its resident memory at the end. "hidden"
// hangs the lanterns, then takes them down as full screen or the lock does,
// and counts what Lumora still costs. With LUMORA_FULL_REPAINT=1 the views
// paint and send every frame whole: the reference the figures are compared
// with. Prints one line; asserts nothing.

#include "overlays/desktop.h"
#include "overlays/firework_view.h"
#include "platform/overlay_surface.h"
#include "overlays/rain_view.h"
#include "platform/platform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QThreadPool>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace lumora;

// utime + stime of process `pid` (all its threads), in seconds; 0 when it
// cannot be read.
double cpuSeconds(const QString& pid)
{
    QFile stat("/proc/" + pid + "/stat");
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = stat.readAll();
    // Fields after the command's closing parenthesis; utime and stime are
    // the 14th and 15th of the whole line.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// A field of /proc/self/status in its own unit (kB for memory); 0 when missing.
long long statusField(const QString& path, const QByteArray& name)
{
    QFile status(path);
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name + ':')) return line.mid(name.size() + 1).trimmed().split(' ').front().toLongLong();
    }
    return 0;
}

// Times any thread of this process, ended ones included, went to sleep and
// was woken.
long long wakeUps()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

// CPU of Lumora, the X server and the compositor from start() to stop().
class Usage {
public:
    Usage()
        : pids_{QStringLiteral("self"), qEnvironmentVariable("LUMORA_BENCH_XSERVER"),
                qEnvironmentVariable("LUMORA_BENCH_COMPOSITOR")}
    {
    }

    void start()
    {
        for (int i = 0; i < 3; ++i) cpu_[i] = pids_[i].isEmpty() ? 0 : cpuSeconds(pids_[i]);
        wakeUps_ = wakeUps();
        wall_.start();
    }
    void stop()
    {
        seconds_ = double(wall_.nsecsElapsed()) / 1e9;
        for (int i = 0; i < 3; ++i) cpu_[i] = pids_[i].isEmpty() ? 0 : cpuSeconds(pids_[i]) - cpu_[i];
        wakeUps_ = wakeUps() - wakeUps_;
        residentKb_ = statusField(QStringLiteral("/proc/self/status"), "VmRSS");
    }
    double seconds() const { return seconds_; }

    // "whole desktop 0.41 % (lumora 0.12 %, X server 0.25 %, compositor 0.04 %),
    // 420 wake-ups/min, 61.2 MB"
    QString figures() const
    {
        auto percent = [&](double cpu) { return QString::number(100 * cpu / seconds_, 'f', 2) + " %"; };
        return QStringLiteral("whole desktop %1 (lumora %2, X server %3, compositor %4), %5 wake-ups/min, %6 MB")
            .arg(percent(cpu_[0] + cpu_[1] + cpu_[2]), percent(cpu_[0]), percent(cpu_[1]), percent(cpu_[2]),
                 QString::number(seconds_ > 0 ? double(wakeUps_) * 60 / seconds_ : 0, 'f', 0),
                 QString::number(double(residentKb_) / 1024, 'f', 1));
    }

private:
    QString pids_[3];
    double cpu_[3] = {};
    long long wakeUps_ = 0;
    long long residentKb_ = 0;
    QElapsedTimer wall_;
    double seconds_ = 0;
};

QString framesPerSecond(double frames, double seconds)
{
    return QString::number(seconds > 0 ? frames / seconds : 0, 'f', 1) + " frames/s";
}

void wait(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

void report(const char* scenario, const QString& line)
{
    std::printf("%s: %s\n", scenario, qPrintable(line));
}

// What the desktop costs over `seconds` while Lumora only waits.
void measureIdle(const char* scenario, double seconds)
{
    Usage usage;
    usage.start();
    wait(seconds);
    usage.stop();
    report(scenario, usage.figures());
}

int lanterns(Platform& platform, double seconds)
{
    Desktop desktop(platform);
    desktop.decorate(true, std::nullopt, Language::english);
    wait(3);  // shown, settled
    measureIdle("lanterns", seconds);
    return 0;
}

int hidden(Platform& platform, double seconds)
{
    Desktop desktop(platform);
    desktop.decorate(true, std::nullopt, Language::english);
    wait(3);
    // As full screen, the lock or the lanterns switched off take them down.
    desktop.decorate(false, std::nullopt, Language::english);
    // The threads Qt drew the lanterns with end once idle this long, each
    // with a few wake-ups: once a season, not once a minute.
    wait(QThreadPool::globalInstance()->expiryTimeout() / 1000.0 + 1);
    measureIdle("hidden", seconds);
    return 0;
}

int round(Platform& platform)
{
    Desktop desktop(platform);
    const DisplayInfo display = platform.displays().list().front();
    QEventLoop loop;
    int frames = 0;
    double roundTime = 0;
    Usage usage;
    usage.start();
    desktop.play(display, Language::english, {}, [&](Round) { loop.quit(); });
    QPointer<RainView> rain = desktop.rain();
    // Read the view's figures just before it goes: the finish callback runs
    // after the view stopped.
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (rain) {
            frames = rain->framesPainted();
            roundTime = rain->elapsed();
        }
    });
    probe.start(50);
    loop.exec();
    usage.stop();
    report("round", usage.figures() + ", " + framesPerSecond(frames, roundTime));
    return 0;
}

int fireworks(Platform& platform)
{
    Desktop desktop(platform);
    FireworkPlayer& player = desktop.fireworkPlayer();
    Usage usage;
    usage.start();
    player.play(false);
    if (!player.isPlaying()) {
        std::printf("fireworks: no show (no compositor?)\n");
        return 1;
    }
    QList<QPointer<FireworkView>> views;
    for (FireworkView* v : player.views()) views.append(v);
    QList<int> frames(views.size(), 0);
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        for (qsizetype i = 0; i < views.size(); ++i) {
            if (views[i]) frames[i] = views[i]->framesPainted();
        }
    });
    probe.start(50);
    QEventLoop loop;
    QObject::connect(&player, &FireworkPlayer::finished, &loop, &QEventLoop::quit);
    loop.exec();
    usage.stop();
    QString line = usage.figures();
    for (int n : frames) line += ", " + framesPerSecond(n, usage.seconds());
    report("fireworks", line);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    auto platform = Platform::create();
    int status = 2;
    if (mode == "lanterns") status = lanterns(*platform, argc > 2 ? std::atof(argv[2]) : 30);
    else if (mode == "hidden") status = hidden(*platform, argc > 2 ? std::atof(argv[2]) : 30);
    else if (mode == "round") status = round(*platform);
    else if (mode == "fireworks") status = fireworks(*platform);
    else std::fprintf(stderr, "usage: %s lanterns [seconds] | hidden [seconds] | round | fireworks\n", argv[0]);
    std::fflush(stdout);
    return status;
}
