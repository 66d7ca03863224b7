// The sound player: which WAV data it takes, and play, stop and volume
// heard on the test desktop's null sink.

#include "sound/sound_player.h"
#include "core/sound.h"
#include "tests/sound/recording.h"
#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <functional>
#include <memory>
#include <string_view>

namespace lumora {
namespace {

using Bytes = std::vector<uint8_t>;

// The bytes must already be there: this writes over them in little-endian order and never
// lengthens the vector.
void put16(Bytes& bytes, size_t at, uint16_t value) { qToLittleEndian<quint16>(value, bytes.data() + at); }
void put32(Bytes& bytes, size_t at, uint32_t value) { qToLittleEndian<quint32>(value, bytes.data() + at); }

// The view's length decides what is copied, so no zero byte lands between a chunk id and its size.
void append(Bytes& bytes, std::string_view text) { bytes.insert(bytes.end(), text.begin(), text.end()); }

// A RIFF/WAVE file of the given chunks, each padded to an even length.
Bytes riff(const std::vector<std::pair<std::string_view, Bytes>>& chunks)
{
    Bytes bytes;
    append(bytes, "RIFF....WAVE");
    for (const auto& [id, body] : chunks) {
        append(bytes, id);
        // Makes room for the size first, as put32 only overwrites; the size then goes into the
        // last four bytes.
        bytes.resize(bytes.size() + 4);
        put32(bytes, bytes.size() - 4, uint32_t(body.size()));
        bytes.insert(bytes.end(), body.begin(), body.end());
        // Chunks start at even offsets, so the 3-byte LIST body gets one zero after it and the
        // next id is found where a reader looks for it.
        if (body.size() % 2) bytes.push_back(0);
    }
    // Patched last, since the length to record includes the chunks and their padding.
    put32(bytes, 4, uint32_t(bytes.size() - 8));
    return bytes;
}

// The coin chime, rendered once: other files are built from it.
const Bytes& chime()
{
    // Built on the first call and kept until the program ends, so iterators and references into it
    // stay valid across the cases.
    static const Bytes bytes = wav(Sound::coins);
    return bytes;
}

Bytes coinFormat() { return Bytes(chime().begin() + 20, chime().begin() + 36); }
// Takes everything after the 44-byte header, which is right only while the chime has no chunk
// behind its samples.
Bytes coinSamples() { return Bytes(chime().begin() + 44, chime().end()); }

struct WavCase {
    const char* name;
    std::function<Bytes()> file;
    // Zero doubles as the mark of refusal, so `channels` is read only where this is positive.
    qsizetype pcmBytes;  // 0: no player
    int channels = 1;
};

// Edits of the chime's canonical 44-byte header (format at 20, channels at
// 22, byte rate at 28, block size at 32, bits at 34, data size at 40).
Bytes coinsWith(const std::function<void(Bytes&)>& edit)
{
    Bytes bytes = chime();
    edit(bytes);
    return bytes;
}

TEST(SoundPlayer, TakesOnly16BitPcmWavWhoseChunksFitTheFile)
{
    const WavCase cases[] = {
        {"the coin chime", [] { return chime(); }, 31752},
        {"the firecrackers", [] { return wav(Sound::crackers); }, 55566},
        {"stereo",
         [] {
             return coinsWith([](Bytes& w) {
                 put16(w, 22, 2);
                 // Kept in step with the other two edits: 44100 frames of 2 channels * 2 bytes
                 // make 176400 bytes a second.
                 put32(w, 28, 176400);
                 put16(w, 32, 4);
             });
         },
         31752, 2},
        {"an odd-length chunk before the samples",
         [] { return riff({{"fmt ", coinFormat()}, {"LIST", Bytes{1, 2, 3}}, {"data", coinSamples()}}); }, 31752},
        {"a longer format chunk", [] {
             Bytes format = coinFormat();
             // Two zero bytes after the usual 16, where the longer form of the chunk keeps the
             // size of its extension: here, none.
             format.resize(18);
             return riff({{"fmt ", format}, {"data", coinSamples()}});
         },
         31752},
        {"a partial last frame", [] {
             return coinsWith([](Bytes& w) {
                 put16(w, 22, 2);
                 put16(w, 32, 4);
                 // Cuts the data 2 bytes short of the 31752 present. With 4-byte frames, 31750 / 4
                 // gives 7937 whole ones, or 31748 bytes.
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
             // Drops the last two of the 16 bytes, the bits per sample, while the chunk's own size
             // still agrees with its body.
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
        const std::unique_ptr<SoundPlayer> player = SoundPlayer::make(file);
        if (c.pcmBytes == 0) {
            EXPECT_EQ(player, nullptr);
            continue;
        }
        // A null player would be dereferenced below, so this stops the test where the other checks
        // let it go on.
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->pcmBytes(), c.pcmBytes);
        EXPECT_EQ(player->format().channelCount(), c.channels);
        EXPECT_EQ(player->format().sampleRate(), 44100);
        EXPECT_EQ(player->format().sampleFormat(), QAudioFormat::Int16);
        // Making a player must not start it.
        EXPECT_FALSE(player->isPlaying());
    }
}

// Takes the shared monitor from RecordedSuite, so the wait for a sink's first samples is paid
// once. The test above belongs to another suite and needs no recording.
class SoundPlayerTest : public test::RecordedSuite {};

TEST_F(SoundPlayerTest, PlaysToItsEndOnceAndRewinds)
{
    LUMORA_REQUIRE_DESKTOP();
    const std::unique_ptr<SoundPlayer> player = SoundPlayer::make(wav(Sound::coins));
    ASSERT_NE(player, nullptr);
    test::Recording& recording = monitor();
    ASSERT_TRUE(recording.ready());
    // Taken before play(), so the peak below covers this test's sound from its start and nothing
    // recorded earlier.
    const qint64 from = recording.mark();

    player->play();
    EXPECT_TRUE(player->isPlaying());
    // Waits until playback has really advanced, so that the second play() comes in the middle of
    // the sound.
    ASSERT_TRUE(test::eventually([&] { return player->position() > 0; }));
    // Already playing: not started again.
    player->play();
    // A restart would count 2 here.
    EXPECT_EQ(player->plays(), 1);
    EXPECT_GT(player->position(), 0);

    // The sound ends by itself, with no stop(), and must be back at its start.
    ASSERT_TRUE(test::eventually([&] { return !player->isPlaying(); }));
    EXPECT_EQ(player->position(), 0);
    // The recorder may lag behind the player: 0.1 s more, 8820 bytes, lets the end of the sound
    // reach the file before it is measured.
    ASSERT_TRUE(recording.record(0.1));
    EXPECT_GT(recording.peakSince(from), 2000);

    // Once the sound has ended, play() counts again, unlike the call made while it was playing.
    player->play();
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(player->plays(), 2);
    player->stop();
}

TEST_F(SoundPlayerTest, StopHaltsAndRewinds)
{
    LUMORA_REQUIRE_DESKTOP();
    // The longer effect, 55566 / 88200 or about 0.63 s against 0.36 s for the coins, leaves more
    // time to stop it midway.
    const std::unique_ptr<SoundPlayer> player = SoundPlayer::make(wav(Sound::crackers));
    ASSERT_NE(player, nullptr);
    player->stop();  // before any play: harmless
    player->play();
    // Without progress first, the position of 0 checked after stop() would prove nothing.
    ASSERT_TRUE(test::eventually([&] { return player->position() > 0; }));
    player->stop();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->position(), 0);
    // Checked again after a pause, so that a late change to the state or position would show as
    // well.
    test::settle(100);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->position(), 0);

    player->play();
    EXPECT_TRUE(player->isPlaying());
    // The stop() before the first play() added nothing to the count.
    EXPECT_EQ(player->plays(), 2);
    player->stop();
}

TEST_F(SoundPlayerTest, VolumeScalesTheSamples)
{
    LUMORA_REQUIRE_DESKTOP();
    const std::unique_ptr<SoundPlayer> player = SoundPlayer::make(wav(Sound::coins));
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->volume(), 1);
    // Plays the whole sound at `volume` and returns its recorded peak, or -1 if any step fails. It
    // returns a value, so the ASSERT macros, which need a void function, can't be used inside; the
    // checks on the results catch the -1.
    auto peakAt = [&](double volume) {
        player->setVolume(volume);
        test::Recording& recording = monitor();
        if (!recording.ready()) return -1;
        // A new mark for each run keeps the louder first run out of the second one's peak.
        const qint64 from = recording.mark();
        player->play();
        if (!test::eventually([&] { return !player->isPlaying(); })) return -1;
        if (!recording.record(0.1)) return -1;
        return recording.peakSince(from);
    };
    const int full = peakAt(1);
    const int quarter = peakAt(0.25);
    // Comes before the division: it rules out a zero or -1 in `full`.
    ASSERT_GT(full, 2000);
    // Compares a ratio, as the effect's own peak isn't fixed here: a full peak of 8000 would allow
    // 1920 to 2080. A failed second run, -1, gives nearly 0 and misses the range.
    EXPECT_NEAR(double(quarter) / full, 0.25, 0.01);

    // Values outside 0 to 1 are held to the nearer end: 3 reads back as 1, and -1 as 0.
    player->setVolume(3);
    EXPECT_EQ(player->volume(), 1);
    player->setVolume(-1);
    EXPECT_EQ(player->volume(), 0);
}

}  // namespace
}  // namespace lumora
