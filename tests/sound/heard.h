#pragma once

// What a recording of the sink holds, measured against the synthesized
// effects: how loud, how long, and how many whole copies of an effect.

#include "core/sound.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace lumora::test {

struct Levels {
    int nonZero = 0;  // samples
    int peak = 0;     // largest magnitude
};

inline Levels levels(const std::vector<int>& samples)
{
    Levels result;
    for (const int sample : samples) {
        if (sample != 0) ++result.nonZero;
        result.peak = std::max(result.peak, std::abs(sample));
    }
    return result;
}

// The effect's samples at `volume` (linear), as the server plays them.
inline std::vector<int> played(Sound sound, double volume)
{
    const std::vector<uint8_t> file = wav(sound);
    std::vector<int> samples;
    for (size_t i = 44; i + 1 < file.size(); i += 2) {
        const auto sample = int16_t(file[i] | file[i + 1] << 8);
        samples.push_back(int(std::floor(sample * volume)));
    }
    return samples;
}

struct Copies {
    int whole = 0;     // copies of the effect found, each heard to its end
    int rest = 0;      // the largest sample left once they are taken out
    int lostHead = 0;  // the most samples missing at the start of a copy
};

// Takes copies of `sound` out of `recording`, earliest first, each where it
// matches best after its onset; what is left shows a copy cut short, or
// anything else that was heard. A sound that joins the sink's mix starts
// where the sink already mixed ahead, so the first milliseconds of a copy
// may be missing: they are counted in `lostHead`, not in `rest`.
inline Copies copiesOf(std::vector<int> recording, const std::vector<int>& sound)
{
    constexpr int loud = 64, rounding = 8;
    constexpr long lead = 2048;    // samples a copy's start may lie before its onset
    constexpr long window = 1024;  // samples matched after the onset
    auto firstLoud = [](const std::vector<int>& samples) {
        auto at = std::find_if(samples.begin(), samples.end(), [](int s) { return std::abs(s) > loud; });
        return at == samples.end() ? -1L : long(at - samples.begin());
    };
    const long soundOnset = firstLoud(sound);
    const auto length = long(sound.size());
    // The recording may begin inside an effect's leading silence, and end
    // inside its trailing one: silence around it lets every copy fit.
    recording.insert(recording.begin(), size_t(length), 0);
    recording.insert(recording.end(), size_t(length), 0);
    const auto size = long(recording.size());
    Copies copies;
    for (long onset = firstLoud(recording); onset >= 0 && copies.whole < 16; onset = firstLoud(recording)) {
        long best = -1;
        double bestError = std::numeric_limits<double>::max();
        for (long start = onset - soundOnset - lead; start <= onset - soundOnset + 64; ++start) {
            if (start < 0 || start + length > size) continue;
            double error = 0;
            for (long t = std::max(onset, start); t < std::min(onset + window, start + length); ++t) {
                const double d = recording[size_t(t)] - sound[size_t(t - start)];
                error += d * d;
            }
            if (error < bestError) {
                bestError = error;
                best = start;
            }
        }
        if (best < 0) break;
        // Before the onset the copy was not heard: nothing to take out there.
        const long heard = onset - best;
        long lost = 0;
        for (long i = 0; i < heard; ++i) {
            if (std::abs(sound[size_t(i)]) > rounding) lost = i + 1;
        }
        copies.lostHead = std::max(copies.lostHead, int(lost));
        for (long i = 0; i < length; ++i) {
            // Quiet before the onset: heard or lost, nothing of another copy.
            int& sample = recording[size_t(best + i)];
            sample = i < heard ? 0 : sample - sound[size_t(i)];
        }
        ++copies.whole;
    }
    for (const int sample : recording) copies.rest = std::max(copies.rest, std::abs(sample));
    return copies;
}

}  // namespace lumora::test
