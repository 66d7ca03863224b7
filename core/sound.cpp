#include "core/sound.h"

#include "core/dice.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumora {

namespace {

constexpr uint32_t sampleRate = 44100;  // samples per second, mono, 16 bits
constexpr double fade = 320;            // samples of the linear tail fade (about 7.3 ms)
constexpr double twoPi = 2 * std::numbers::pi;

// Appends the lowest `width` bytes of `value`, least significant first.
void field(std::vector<uint8_t>& data, uint32_t value, int width)
{
    for (int i = 0; i < width; ++i) data.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void ascii(std::vector<uint8_t>& data, std::string_view text)
{
    data.insert(data.end(), text.begin(), text.end());
}

// A two-note bell: each note a fundamental with two inharmonic overtones,
// a 2 ms attack and an exponential decay.
double coins(double t)
{
    struct Note {
        double start;      // seconds
        double frequency;  // Hz
    };
    static constexpr Note notes[] = {{0, 1174.66}, {0.066, 1760}};
    double e = 0;
    for (const Note& note : notes) {
        if (t < note.start) continue;
        const double tau = t - note.start;
        const double omega = twoPi * note.frequency * tau;
        const double tone = std::sin(omega) + 0.24 * std::sin(2.71 * omega) + 0.08 * std::sin(4.13 * omega);
        const double envelope = 0.33 * std::min(tau / 0.002, 1.0) * std::exp(-19 * tau);
        e += envelope * tone;
    }
    return e;
}

// Six pops: a noise snap over a short 154 Hz thump each.
double crackers(double t, double crackle)
{
    static constexpr double pops[] = {0.01, 0.089, 0.12, 0.29, 0.335, 0.47};  // seconds
    double e = 0;
    for (double start : pops) {
        if (t < start) continue;
        const double tau = t - start;
        const double pop = std::exp(-96 * tau) * crackle + 0.32 * std::exp(-56 * tau) * std::sin(twoPi * 154 * tau);
        e += 0.43 * std::min(tau / 0.0007, 1.0) * pop;
    }
    return e;
}

}  // namespace

const std::array<Sound, 2>& allSounds()
{
    static constexpr std::array<Sound, 2> all{Sound::coins, Sound::crackers};
    return all;
}

std::string_view name(Sound sound)
{
    return sound == Sound::coins ? "coins" : "crackers";
}

std::vector<uint8_t> wav(Sound sound)
{
    const uint32_t count = sound == Sound::coins ? 15876 : 27783;  // 0.36 s, 0.63 s
    const uint32_t dataBytes = 2 * count;

    std::vector<uint8_t> data;
    data.reserve(44 + dataBytes);
    ascii(data, "RIFF");
    field(data, 36 + dataBytes, 4);
    ascii(data, "WAVEfmt ");
    field(data, 16, 4);              // format chunk size
    field(data, 1, 2);               // integer PCM
    field(data, 1, 2);               // channels
    field(data, sampleRate, 4);
    field(data, sampleRate * 2, 4);  // byte rate
    field(data, 2, 2);               // block align
    field(data, 16, 2);              // bits per sample
    ascii(data, "data");
    field(data, dataBytes, 4);

    // The crackle is white noise with its low end thinned out; exactly one draw
    // per sample, silent ones included, so the stream is fixed by the seed.
    Dice dice(187);
    double previous = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        double e = 0;
        if (sound == Sound::coins) {
            e = coins(t);
        } else {
            const double x = dice.value(-1, 1);
            const double crackle = x - 0.44 * previous;
            previous = x;
            e = crackers(t, crackle);
        }
        const double k = static_cast<double>(count - 1 - i) / fade;
        const double v = std::clamp(k < 1 ? k * e : e, -1.0, 1.0);
        const auto sample = static_cast<int16_t>(v * 32767);  // truncates toward zero
        field(data, static_cast<uint16_t>(sample), 2);
    }
    return data;
}

}  // namespace lumora
