#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace lumora {

// The two synthesized effects.
enum class Sound { coins, crackers };

const std::array<Sound, 2>& allSounds();
std::string_view name(Sound sound);

// The effect as a complete mono 16-bit 44.1 kHz PCM WAV file; the same bytes on every call.
std::vector<uint8_t> wav(Sound sound);

}  // namespace lumora
