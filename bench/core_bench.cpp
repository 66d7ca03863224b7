// The model's hot paths: a round is generated once per rain, `visible` runs
// every frame and every click, the WAV files are rendered once per player.
#include "core/round.h"
#include "core/sound.h"

#include <benchmark/benchmark.h>

namespace lumora {
namespace {

constexpr Size laptop{1440, 900};
// Around 8 s about ten envelopes are on screen at once.
constexpr double dense = 8.2;

void RoundGeneration(benchmark::State& state)
{
    uint64_t seed = 1;
    for (auto _ : state) benchmark::DoNotOptimize(Round(seed++));
}
BENCHMARK(RoundGeneration);

void RoundVisible(benchmark::State& state)
{
    const Round round(2027);
    const bool reduced = state.range(0) != 0;
    for (auto _ : state) benchmark::DoNotOptimize(round.visible(dense, laptop, reduced));
    state.counters["visible"] = static_cast<double>(round.visible(dense, laptop, reduced).size());
}
BENCHMARK(RoundVisible)->ArgName("reduced")->Arg(0)->Arg(1);

void RoundTap(benchmark::State& state)
{
    // A miss walks every visible envelope, the worst case of a click.
    Round round(2027);
    const Point nowhere{-100, -100};
    for (auto _ : state) benchmark::DoNotOptimize(round.tap(nowhere, dense, laptop, false));
}
BENCHMARK(RoundTap);

void WavCoins(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(wav(Sound::coins));
}
BENCHMARK(WavCoins)->Unit(benchmark::kMicrosecond);

void WavCrackers(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(wav(Sound::crackers));
}
BENCHMARK(WavCrackers)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lumora
