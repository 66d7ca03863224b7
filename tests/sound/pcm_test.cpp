// Which WAV files the sound server is given samples of.

#include "sound/pcm.h"

#include "core/sound.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <functional>
#include <optional>
#include <string_view>

namespace lumora {
namespace {

using Bytes = std::vector<uint8_t>;

// Overwrites two bytes in place, low byte first as WAV stores its numbers. Nothing is grown or
// checked, so `at + 2` must not pass the end of `bytes`.
void put16(Bytes& bytes, size_t at, uint16_t value) { qToLittleEndian<quint16>(value, bytes.data() + at); }
void put32(Bytes& bytes, size_t at, uint32_t value) { qToLittleEndian<quint32>(value, bytes.data() + at); }

// Adds the characters alone, without a terminating zero, so a four-letter chunk id takes exactly
// four bytes.
void append(Bytes& bytes, std::string_view text) { bytes.insert(bytes.end(), text.begin(), text.end()); }

// A RIFF/WAVE file of the given chunks, each padded to an even length.
Bytes riff(const std::vector<std::pair<std::string_view, Bytes>>& chunks)
{
    Bytes bytes;
    // The four dots hold the place of the RIFF size, written at offset 4 once the total length is
    // known.
    append(bytes, "RIFF....WAVE");
    for (const auto& [id, body] : chunks) {
        append(bytes, id);
        bytes.resize(bytes.size() + 4);
        // The size leaves out the pad byte: a body of 3 bytes is recorded as 3 but takes 4 in the
        // file.
        put32(bytes, bytes.size() - 4, uint32_t(body.size()));
        bytes.insert(bytes.end(), body.begin(), body.end());
        if (body.size() % 2) bytes.push_back(0);
    }
    // Counts what follows the id and the size field itself, hence 8 less than the file.
    put32(bytes, 4, uint32_t(bytes.size() - 8));
    return bytes;
}

// The coin chime, rendered once: other files are built from it.
const Bytes& chime()
{
    static const Bytes bytes = wav(Sound::coins);
    return bytes;
}

// Both iterators must come from one vector, which holds because chime() returns a reference to its
// static and not a fresh copy. The 16 bytes are the format chunk's body, without its id and size.
Bytes coinFormat() { return Bytes(chime().begin() + 20, chime().begin() + 36); }
Bytes coinSamples() { return Bytes(chime().begin() + 44, chime().end()); }

struct WavCase {
    const char* name;
    std::function<Bytes()> file;
    size_t pcmBytes;  // 0: refused
    int channels = 1;
};

// Edits of the chime's canonical 44-byte header (format at 20, channels at
// 22, byte rate at 28, block size at 32, bits at 34, data size at 40).
Bytes coinsWith(const std::function<void(Bytes&)>& edit)
{
    // A copy, since editing the shared chime would spoil the cases that run after it.
    Bytes bytes = chime();
    edit(bytes);
    return bytes;
}

TEST(Pcm, TakesOnly16BitPcmWavWhoseChunksFitTheFile)
{
    const WavCase cases[] = {
        {"the coin chime", [] { return chime(); }, 31752},
        {"the firecrackers", [] { return wav(Sound::crackers); }, 55566},
        {"stereo",
         [] {
             return coinsWith([](Bytes& w) {
                 put16(w, 22, 2);
                 // A stereo frame is 4 bytes, so the byte rate is 44100 * 4 = 176400; the same
                 // 31752 bytes now make 7938 frames.
                 put32(w, 28, 176400);
                 put16(w, 32, 4);
             });
         },
         31752, 2},
        {"an odd-length chunk before the samples",
         [] { return riff({{"fmt ", coinFormat()}, {"LIST", Bytes{1, 2, 3}}, {"data", coinSamples()}}); }, 31752},
        {"a longer format chunk", [] {
             Bytes format = coinFormat();
             format.resize(18);
             return riff({{"fmt ", format}, {"data", coinSamples()}});
         },
         31752},
        {"a partial last frame", [] {
             return coinsWith([](Bytes& w) {
                 put16(w, 22, 2);
                 put16(w, 32, 4);
                 // 31750 bytes are 7937 whole frames of 4 and 2 bytes over; the expected 31748
                 // leaves those 2 out.
                 put32(w, 40, 31750);
             });
         },
         31748, 2},
        {"bytes after the RIFF chunk", [] { return coinsWith([](Bytes& w) { w.resize(w.size() + 7, 0); }); }, 31752},
        {"nothing", [] { return Bytes(); }, 0},
        {"a header cut short", [] { return coinsWith([](Bytes& w) { w.resize(30); }); }, 0},
        {"a file cut short", [] { return coinsWith([](Bytes& w) { w.erase(w.end() - 100, w.end()); }); }, 0},
        {"samples past the end of the file", [] { return coinsWith([](Bytes& w) { put32(w, 40, 31754); }); }, 0},
        {"not RIFF", [] { return coinsWith([](Bytes& w) { w[3] = 'X'; }); }, 0},
        {"not WAVE", [] { return coinsWith([](Bytes& w) { w[8] = 'A'; }); }, 0},
        {"float samples", [] { return coinsWith([](Bytes& w) { put16(w, 20, 3); }); }, 0},
        {"8-bit samples", [] { return coinsWith([](Bytes& w) { put16(w, 34, 8); }); }, 0},
        {"24-bit samples", [] { return coinsWith([](Bytes& w) { put16(w, 34, 24); put16(w, 32, 3); }); }, 0},
        {"three channels", [] { return coinsWith([](Bytes& w) { put16(w, 22, 3); put16(w, 32, 6); }); }, 0},
        {"a block size that disagrees", [] { return coinsWith([](Bytes& w) { put16(w, 32, 4); }); }, 0},
        {"no sample rate", [] { return coinsWith([](Bytes& w) { put32(w, 24, 0); }); }, 0},
        {"a format chunk too short",
         [] {
             Bytes format = coinFormat();
             // Ends the chunk just before the bits per sample, which sit at 34 - 20 = 14 within
             // it.
             format.resize(14);
             return riff({{"fmt ", format}, {"data", coinSamples()}});
         },
         0},
        {"samples before their format", [] { return riff({{"data", coinSamples()}, {"fmt ", coinFormat()}}); }, 0},
        {"no samples", [] { return riff({{"fmt ", coinFormat()}, {"data", {}}}); }, 0},
        {"no data chunk", [] { return riff({{"fmt ", coinFormat()}}); }, 0},
    };
    for (const WavCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = c.file();
        const std::optional<Pcm> pcm = readWav(file);
        if (c.pcmBytes == 0) {
            EXPECT_FALSE(pcm.has_value());
            continue;
        }
        // Ends the whole test, not just this case, because the checks below read through `pcm`.
        ASSERT_TRUE(pcm.has_value());
        EXPECT_EQ(pcm->samples.size(), c.pcmBytes);
        EXPECT_EQ(pcm->channels, c.channels);
        // One rate fits every accepted case: the only edit of the rate is in a refused one.
        EXPECT_EQ(pcm->rate, 44100u);
    }
}

}  // namespace
}  // namespace lumora
