// One frame of the envelope rain on a 1440 × 900 point display at scale 2
// (2880 × 1800 pixels), at the busiest instant a round offers.

#include "art/ink.h"
#include "art/rain.h"
#include "core/round.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace lumora;

constexpr Size view{1440, 900};

// A round with 12 bursts alive and as many falling envelopes as it can
// still show: 12 catches in the 0.9 s before the instant, preferring
// envelopes that leave the screen by then anyway.
struct Scene {
    Round round{20260217};
    double at = 0;
    size_t falling = 0;

    explicit Scene(bool withCatches)
    {
        double bestTime = 0;
        size_t bestCount = 0;
        for (int step = 40; step < 380; ++step) {
            const double t = step * 0.05;
            const size_t count = round.visible(t, view, false).size();
            if (count > bestCount) {
                bestCount = count;
                bestTime = t;
            }
        }
        at = bestTime;
        for (int k = 0; k < (withCatches ? 12 : 0); ++k) {
            const double t = at - 0.9 + k * 0.07;
            const auto visible = round.visible(t, view, false);
            const auto leaving = std::find_if(visible.begin(), visible.end(), [&](const auto& entry) {
                return !entry.first.pose(at, view, false).has_value();
            });
            const auto& chosen = leaving != visible.end() ? *leaving : visible.back();
            round.tap(chosen.second.center, t, view, false);
        }
        falling = round.visible(at, view, false).size();
    }
};

// 12 bursts (the most a frame shows), their card, the counter and the
// envelopes the round still has on screen.
const Scene& busiest()
{
    static const Scene s(true);
    return s;
}

// The most envelopes falling at once, nothing caught.
const Scene& fullSky()
{
    static const Scene s(false);
    return s;
}

template <typename Draw>
void frame(benchmark::State& state, const Scene& s, Draw draw)
{
    QImage canvas(2880, 1800, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(2);
    for (auto _ : state) {
        state.PauseTiming();
        canvas.fill(Qt::transparent);
        state.ResumeTiming();
        QPainter p(&canvas);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        draw(p, s);
        p.end();
        benchmark::DoNotOptimize(canvas.constBits());
    }
    state.counters["falling"] = static_cast<double>(s.falling);
    state.counters["bursts"] = static_cast<double>(s.round.catches().size());
}

void RainFrame(benchmark::State& state)
{
    frame(state, busiest(), [](QPainter& p, const Scene& s) {
        Ink::drawRain(p, toQt(view), s.round, s.at, false, Language::english);
    });
}
BENCHMARK(RainFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The same frame with every figure painted from its paths: the naive cost.
void RainFrameDirect(benchmark::State& state)
{
    frame(state, busiest(), [](QPainter& p, const Scene& s) {
        Ink::drawRainDirect(p, toQt(view), s.round, s.at, false, Language::english);
    });
}
BENCHMARK(RainFrameDirect)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Repetitions(3)
    ->ReportAggregatesOnly(true);

void RainFrameFullSky(benchmark::State& state)
{
    frame(state, fullSky(), [](QPainter& p, const Scene& s) {
        Ink::drawRain(p, toQt(view), s.round, s.at, false, Language::english);
    });
}
BENCHMARK(RainFrameFullSky)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Repetitions(3)
    ->ReportAggregatesOnly(true);

void RainFrameFullSkyDirect(benchmark::State& state)
{
    frame(state, fullSky(), [](QPainter& p, const Scene& s) {
        Ink::drawRainDirect(p, toQt(view), s.round, s.at, false, Language::english);
    });
}
BENCHMARK(RainFrameFullSkyDirect)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()
    ->Repetitions(3)->ReportAggregatesOnly(true);

// A whole round at 30 frames a second with nothing caught, its sprites let
// go at the end as the view does: what sprites made while the envelopes
// fall cost and save. Reports the time per frame and the most bytes the
// rain's sprites held.
using DrawRain = void (*)(QPainter&, QSizeF, const Round&, double, bool, Language);

void round(benchmark::State& state, DrawRain draw)
{
    const double scale = static_cast<double>(state.range(0));
    const bool reduced = state.range(1) != 0;
    const Round r(20260217);
    QImage canvas(QSize(int(view.width * scale), int(view.height * scale)), QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(scale);
    constexpr int frames = static_cast<int>(Round::duration * 30);
    size_t peak = 0;
    for (auto _ : state) {
        for (int k = 0; k < frames; ++k) {
            state.PauseTiming();
            canvas.fill(Qt::transparent);
            state.ResumeTiming();
            QPainter p(&canvas);
            p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
            draw(p, toQt(view), r, k / 30.0, reduced, Language::english);
            p.end();
            benchmark::DoNotOptimize(canvas.constBits());
            peak = std::max(peak, Ink::rainSpriteBytes());
        }
        Ink::releaseRainSprites();
    }
    state.counters["frame_ms"] = benchmark::Counter(frames * 1e-3, benchmark::Counter::kIsIterationInvariantRate |
                                                                       benchmark::Counter::kInvert);
    state.counters["sprite_MB"] = static_cast<double>(peak) / (1 << 20);
}

// Arguments: the scale, and 1 for reduced motion (still envelopes).
void RainRound(benchmark::State& state) { round(state, &Ink::drawRain); }
BENCHMARK(RainRound)->Args({2, 0})->Args({1, 0})->Args({2, 1})->Args({1, 1})->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()->UseRealTime();

void RainRoundDirect(benchmark::State& state) { round(state, &Ink::drawRainDirect); }
BENCHMARK(RainRoundDirect)->Args({2, 0})->Args({1, 0})->Args({2, 1})->Args({1, 1})->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
