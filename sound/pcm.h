#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lumora {

// Samples ready for the sound server: signed 16-bit little-endian,
// interleaved when there are two channels.
struct Pcm {
    uint32_t rate = 0;  // frames per second
    uint8_t channels = 0;
    std::vector<uint8_t> samples;

    // Seconds the samples last.
    double seconds() const { return double(samples.size()) / (2.0 * channels * rate); }
};

// The samples of `wav`, a RIFF/WAVE file of 16-bit integer PCM, mono or
// stereo; nothing for any other file or one cut short.
std::optional<Pcm> readWav(std::span<const uint8_t> wav);

}  // namespace lumora
