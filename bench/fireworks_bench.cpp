// One fireworks frame on a 1440 × 900 point display at scale 2, at the
// instant of the show when the most bursts are alive at once.

#include "art/fireworks.h"
#include "art/fireworks_paint.h"
#include "core/fireworks.h"

#include <QImage>
#include <QPainter>
#include <QRegion>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

namespace lumora {
namespace {

constexpr double burstLife = 1.94;  // seconds a burst is drawn

// The time with the most bursts alive; among those, the one with the most to
// paint: bursts that have spread widest and have not yet faded away.
double densestInstant(const Fireworks& show)
{
    double best = 0;
    int bestCount = -1;
    double bestWork = -1;
    for (int step = 0; step < 900; ++step) {
        const double t = step / 100.0;
        int count = 0;
        double work = 0;
        for (const Shell& shell : show.shells) {
            const double u = t - shell.time;
            if (u < 0 || u >= burstLife) continue;
            ++count;
            const double r = shell.radius * (1 - std::exp(-3.3 * u));
            work += std::min((burstLife - u) * 1.2, 1.0) * r * r;
        }
        if (count > bestCount || (count == bestCount && work > bestWork)) {
            best = t;
            bestCount = count;
            bestWork = work;
        }
    }
    return best;
}

template <typename Paint>
void frame(benchmark::State& state, Paint paint)
{
    const Fireworks show(0x4C554D4F52410001ull);
    const double time = densestInstant(show);
    const QSizeF size(1440, 900);
    QImage image(2880, 1800, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    for (auto _ : state) {
        // The view clears its canvas on every frame too.
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        paint(p, show, time, size);
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["time_s"] = time;
    state.counters["bursts"] = double(std::count_if(show.shells.begin(), show.shells.end(), [&](const Shell& s) {
        return time >= s.time && time - s.time < burstLife;
    }));
}

// What the firework view does for one frame of a display: its canvas clears
// the tiles the last frame touched and paints this one (frames 1/30 s apart
// at the densest instant).
void canvasFrame(benchmark::State& state, int threads)
{
    const Fireworks show(0x4C554D4F52410001ull);
    const double time = densestInstant(show);
    Ink::FireworksCanvas canvas(QSizeF(1440, 900), 2);
    int k = 0;
    for (auto _ : state) {
        const QRegion changed = canvas.paint(show, time + (k++ % 2) / 30.0, false, threads);
        benchmark::DoNotOptimize(changed);
    }
    state.counters["time_s"] = time;
}

void FireworksFrame(benchmark::State& state) { canvasFrame(state, 2); }
BENCHMARK(FireworksFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

void FireworksFrameOneThread(benchmark::State& state) { canvasFrame(state, 1); }
BENCHMARK(FireworksFrameOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

// The whole canvas cleared and painted on one thread: the frame before the
// canvas kept its image.
void FireworksFrameWholeImage(benchmark::State& state)
{
    frame(state, [](QPainter& p, const Fireworks& show, double t, QSizeF size) {
        Ink::fireworksRaster(p, show, t, size, false, 1);
    });
}
BENCHMARK(FireworksFrameWholeImage)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

// The same with the rasteriser's one-pixel-at-a-time loops: what its lanes save.
void FireworksFrameWholeImageScalar(benchmark::State& state)
{
    frame(state, [](QPainter& p, const Fireworks& show, double t, QSizeF size) {
        Ink::fireworksRaster(p, show, t, size, false, 1, FireworksRaster::Lanes::scalar);
    });
}
BENCHMARK(FireworksFrameWholeImageScalar)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

// Every shape through QPainter: the naive figure.
void FireworksFramePlain(benchmark::State& state)
{
    frame(state, [](QPainter& p, const Fireworks& show, double t, QSizeF size) {
        Ink::fireworksPlain(p, show, t, size, false);
    });
}
BENCHMARK(FireworksFramePlain)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

}  // namespace
}  // namespace lumora
