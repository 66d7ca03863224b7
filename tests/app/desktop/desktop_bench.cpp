// Measures what the overlays cost on a real X server: CPU of this process
// and frames a second. Run through bench/desktop-cpu, which starts the test
// desktop (and a compositor for the fireworks):
//
//     lumora-desktop-bench lanterns [seconds]   strips on every display
//     lumora-desktop-bench round                one 20-second round, untouched
//     lumora-desktop-bench fireworks            one 9-second show
//
// Prints one line per figure; asserts nothing.

#include "app/desktop.h"
#include "app/firework_view.h"
#include "app/lantern_strip.h"
#include "app/overlay.h"
#include "app/rain_view.h"
#include "platform/platform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <unistd.h>

#include <cstdio>

namespace {

using namespace lumora;

// utime + stime of this process, in seconds.
double cpuSeconds()
{
    // Linux's own accounting for the process, so work done in any of its threads counts. An
    // unreadable file or a short line gives 0 rather than an error.
    QFile stat("/proc/self/stat");
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    // The command name sits in parentheses and may itself hold spaces or a ')', so the split
    // starts after the last ')' and the blank behind it. Index 0 is then the 3rd field of the
    // line, which puts the 14th at index 11 and the 15th at 12.
    const QByteArray line = stat.readAll();
    // Fields after the command's closing parenthesis; utime and stime are
    // the 14th and 15th of the whole line.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0;
    // The kernel counts in clock ticks: at 100 ticks a second, 200 + 50 ticks are 2.5 s.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// Runs an event loop instead of sleeping: timers and repaints of the overlays go on meanwhile, and
// they are what is being measured.
void wait(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

void describeDisplays(Platform& platform)
{
    for (const DisplayInfo& d : platform.displays().list()) {
        std::printf("display %s %dx%d at %d,%d scale %.2g\n", qPrintable(d.name), d.visibleFrame.width(),
                    d.visibleFrame.height(), d.visibleFrame.x(), d.visibleFrame.y(), double(d.scale));
    }
    std::printf("compositor %s, reduce motion %s\n", platform.compositor().isPresent() ? "on" : "off",
                platform.reduceMotion().isEnabled() ? "on" : "off");
}

int lanterns(Platform& platform, double seconds)
{
    Desktop desktop(platform);
    QElapsedTimer build;
    build.start();
    desktop.decorate(true, std::nullopt, Language::english);
    // Covers the decorate() call alone; painting that happens later, in the event loop, is not in
    // this figure.
    std::printf("lanterns: strips built in %.0f ms\n", double(build.nsecsElapsed()) / 1e6);
    wait(3);  // shown, settled
    // Sum over all strips since they were built. An overlay whose content is no LanternStrip adds
    // nothing.
    auto repaints = [&] {
        long long n = 0;
        for (Overlay* o : desktop.strips()) {
            if (auto* strip = qobject_cast<LanternStrip*>(o->content())) n += strip->lanternRepaints();
        }
        return n;
    };
    // Both counters only grow, so the figures are differences from here on; building and first
    // paints stay out of them.
    const long long repaints0 = repaints();
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    wait(seconds);
    // The measured time, not the requested one, is the divisor, since the event loop may return a
    // little late.
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpu0;
    // 0.6 s of CPU over 30 s is 2 % of one core; several busy threads could exceed 100 %.
    std::printf("lanterns: %zu strips, CPU %.2f %% of one core over %.1f s, %.1f lantern repaints/s\n",
                size_t(desktop.strips().size()), 100 * cpu / elapsed, elapsed,
                double(repaints() - repaints0) / elapsed);
    return 0;
}

// Plays on the first display and blocks in its own event loop until the finish callback quits it.
int round(Platform& platform)
{
    Desktop desktop(platform);
    const DisplayInfo display = platform.displays().list().front();
    QEventLoop loop;
    int frames = 0;
    double roundTime = 0;
    // Taken before play(), so the cost of setting up the round is part of the CPU figure.
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    desktop.play(display, Language::english, {}, [&](Round) {
        loop.quit();
    });
    // Becomes null when the view is destroyed, which is how the probe below knows to stop reading.
    QPointer<RainView> rain = desktop.rain();
    // Read the view's figures just before it goes: the finish callback runs
    // after the view stopped.
    QObject::connect(rain, &QObject::destroyed, &loop, [] {});
    QTimer probe;
    // Each tick overwrites the last, so the values left at the end are at most about one 50 ms
    // interval old. Frames and time are copied together, which keeps their quotient consistent.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (rain) {
            frames = rain->framesPainted();
            roundTime = rain->elapsed();
        }
    });
    probe.start(50);
    loop.exec();
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpu0;
    // The frame rate divides by the view's own clock, the CPU share by the wall clock around the
    // whole round: 1200 frames at 20.0 s are 60 frames/s.
    std::printf("round: on %s (%dx%d points at scale %.2g), %d frames in %.1f s = %.1f frames/s, "
                "CPU %.1f %% of one core\n",
                qPrintable(display.name), display.visibleFrame.width(), display.visibleFrame.height(),
                double(display.scale), frames, roundTime, frames / roundTime, 100 * cpu / elapsed);
    return 0;
}

int fireworks(Platform& platform)
{
    Desktop desktop(platform);
    FireworkPlayer& player = desktop.fireworkPlayer();
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    player.play(false);
    // play() returns no result; whether a show began is asked of the player. Waiting for
    // finished() without one would never end.
    if (!player.isPlaying()) {
        std::printf("fireworks: no show (no compositor?)\n");
        return 1;
    }
    QList<QPointer<FireworkView>> views;
    for (FireworkView* v : player.views()) views.append(v);
    // One count per view at the same index; it keeps its last value once that view is gone.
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
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpu0;
    const QList<DisplayInfo> list = platform.displays().list();
    // Views and displays are paired by position, and the shorter list ends the loop.
    for (qsizetype i = 0; i < frames.size() && i < list.size(); ++i) {
        std::printf("fireworks: %s %dx%d at scale %.2g: %d frames in %.1f s = %.1f frames/s\n",
                    qPrintable(list[i].name), list[i].visibleFrame.width(), list[i].visibleFrame.height(),
                    double(list[i].scale), frames[i], elapsed, frames[i] / elapsed);
    }
    // One figure for the whole process, all displays together.
    std::printf("fireworks: CPU %.1f %% of one core\n", 100 * cpu / elapsed);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Otherwise Qt would quit the application when the last overlay closes, possibly before the
    // figures are printed.
    app.setQuitOnLastWindowClosed(false);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    auto platform = Platform::create();
    describeDisplays(*platform);
    // Stays 2 for a missing or unknown mode; a fireworks run without a show gives 1.
    int status = 2;
    if (mode == "lanterns") status = lanterns(*platform, argc > 2 ? std::atof(argv[2]) : 30);
    else if (mode == "round") status = round(*platform);
    else if (mode == "fireworks") status = fireworks(*platform);
    else std::fprintf(stderr, "usage: %s lanterns [seconds] | round | fireworks\n", argv[0]);
    std::fflush(stdout);
    return status;
}
