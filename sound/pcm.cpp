#include "sound/pcm.h"

#include <algorithm>
#include <string_view>

namespace lumora {

namespace {

uint16_t u16(std::span<const uint8_t> bytes, size_t at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); }

uint32_t u32(std::span<const uint8_t> bytes, size_t at)
{
    return uint32_t(u16(bytes, at)) | uint32_t(u16(bytes, at + 2)) << 16;
}

bool tag(std::span<const uint8_t> bytes, size_t at, std::string_view name)
{
    return std::equal(name.begin(), name.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// The "fmt " chunk's body; only what the server can take as it is.
std::optional<Pcm> readFormat(std::span<const uint8_t> body)
{
    if (body.size() < 16) return {};
    const uint16_t encoding = u16(body, 0);  // 1: integer PCM
    const uint16_t channels = u16(body, 2);
    const uint32_t rate = u32(body, 4);
    const uint16_t blockAlign = u16(body, 12);
    const uint16_t bits = u16(body, 14);
    if (encoding != 1 || (channels != 1 && channels != 2) || bits != 16) return {};
    if (rate == 0 || rate > 192000 || blockAlign != channels * 2) return {};
    return Pcm{rate, uint8_t(channels), {}};
}

}  // namespace

// Walks the RIFF chunks: "fmt " first, then "data"; other chunks are
// skipped. A chunk that runs past the file means a cut-off file.
std::optional<Pcm> readWav(std::span<const uint8_t> wav)
{
    if (wav.size() < 12 || !tag(wav, 0, "RIFF") || !tag(wav, 8, "WAVE")) return {};
    const uint64_t end = 8 + uint64_t(u32(wav, 4));
    if (end < 12 || end > wav.size()) return {};
    std::optional<Pcm> pcm;
    for (uint64_t at = 12; at + 8 <= end;) {
        const uint64_t body = at + 8;
        const uint64_t size = u32(wav, at + 4);
        if (body + size > end) return {};
        if (tag(wav, at, "fmt ")) {
            pcm = readFormat(wav.subspan(body, size));
            if (!pcm) return {};
        } else if (tag(wav, at, "data")) {
            if (!pcm) return {};
            // A last partial frame cannot be played.
            const uint64_t bytes = size - size % (2u * pcm->channels);
            if (bytes == 0) return {};
            const auto first = wav.begin() + static_cast<std::ptrdiff_t>(body);
            pcm->samples.assign(first, first + static_cast<std::ptrdiff_t>(bytes));
            return pcm;
        }
        at = body + size + (size & 1);  // chunks keep an even length
    }
    return {};
}

}  // namespace lumora
