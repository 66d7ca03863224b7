/*
 * Checks the WAV data that wav() produces for the two sound effects, byte by byte in the header
 * and sample by sample in the body. Small helpers build expected byte strings and cut or decode
 * the actual ones. The parameterised tests run once per effect with its sample count and reference
 * values, and separate tests look at the silent start of the crackers and at the closing fade.
 * Every test generates its data anew.
 */
#include "core/sound.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace lumora {
namespace {

// Lets the expected bytes be written as plain ints. They should stay within 0 to 255, as the
// conversion drops higher bits silently.
std::vector<uint8_t> bytes(std::initializer_list<int> list)
{
    return std::vector<uint8_t>(list.begin(), list.end());
}

std::vector<uint8_t> ascii(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// There is no bounds check, so offset + size must not exceed the data. The casts to long give the
// iterators a signed offset.
std::vector<uint8_t> slice(const std::vector<uint8_t>& data, std::size_t offset, std::size_t size)
{
    return std::vector<uint8_t>(data.begin() + static_cast<long>(offset),
                                data.begin() + static_cast<long>(offset + size));
}

// Skips the 44-byte header and joins two bytes, low one first. Bytes E5 E6 make 59109, which as a
// signed 16-bit value is -6427, the reference at index 100 of the coins.
int16_t sample(const std::vector<uint8_t>& data, std::size_t index)
{
    return static_cast<int16_t>(data[44 + 2 * index] | (data[45 + 2 * index] << 8));
}

struct WavCase {
    const char* name;
    Sound sound;
    std::size_t samples;
    // The RIFF size leaves out its own first 8 bytes, so it is 36 plus the sample bytes. The coins
    // have 15876 samples, or 31752 bytes, which gives 31788, stored low byte first as 2C 7C 00 00.
    std::vector<uint8_t> riffSize;
    std::vector<uint8_t> dataSize;
    // Samples of an independent rendering of the same formulas.
    std::vector<std::pair<std::size_t, int>> reference;
};

class SoundWav : public testing::TestWithParam<WavCase> {};

TEST_P(SoundWav, HasTheCanonicalHeader)
{
    const auto& row = GetParam();
    const auto data = wav(row.sound);
    // Has to stop the test on failure, because the slices below read at fixed offsets without
    // checking.
    ASSERT_EQ(data.size(), 44 + 2 * row.samples);
    EXPECT_EQ(slice(data, 0, 4), ascii("RIFF"));
    EXPECT_EQ(slice(data, 4, 4), row.riffSize);
    EXPECT_EQ(slice(data, 8, 8), ascii("WAVEfmt "));
    EXPECT_EQ(slice(data, 16, 4), bytes({0x10, 0, 0, 0}));
    EXPECT_EQ(slice(data, 20, 2), bytes({1, 0}));
    EXPECT_EQ(slice(data, 22, 2), bytes({1, 0}));
    // 0xAC44 is 44100 samples per second. With one channel of 2 bytes per sample, the byte rate in
    // the next field is 88200, or 0x15888.
    EXPECT_EQ(slice(data, 24, 4), bytes({0x44, 0xAC, 0, 0}));
    EXPECT_EQ(slice(data, 28, 4), bytes({0x88, 0x58, 0x01, 0}));
    EXPECT_EQ(slice(data, 32, 2), bytes({2, 0}));
    EXPECT_EQ(slice(data, 34, 2), bytes({0x10, 0}));
    EXPECT_EQ(slice(data, 36, 4), ascii("data"));
    EXPECT_EQ(slice(data, 40, 4), row.dataSize);
}

TEST_P(SoundWav, SamplesFollowTheSynthesis)
{
    const auto& row = GetParam();
    const auto data = wav(row.sound);
    ASSERT_EQ(data.size(), 44 + 2 * row.samples);
    EXPECT_EQ(sample(data, 0), 0);
    EXPECT_EQ(sample(data, row.samples - 1), 0);  // the fade ends at exactly 0
    for (std::size_t i = 0; i < row.samples; ++i) {
        // ASSERT rather than EXPECT, so a broken rendering reports its first bad sample and not
        // thousands of them.
        ASSERT_GE(sample(data, i), -32767) << i;  // never the asymmetric -32768
    }
    for (const auto& [index, value] : row.reference) {
        // One step of leeway for a math library that rounds a last bit differently.
        EXPECT_LE(std::abs(sample(data, index) - value), 1) << "sample " << index;
    }
}

// The output must not depend on earlier calls, so no state of the synthesis may carry over from
// one call to the next.
TEST_P(SoundWav, IsTheSameOnEveryCall)
{
    EXPECT_EQ(wav(GetParam().sound), wav(GetParam().sound));
}

INSTANTIATE_TEST_SUITE_P(
    Effects, SoundWav,
    testing::Values(WavCase{"coins",
                            Sound::coins,
                            15876,
                            bytes({0x2C, 0x7C, 0, 0}),
                            bytes({0x08, 0x7C, 0, 0}),
                            {{1, 39}, {100, -6427}, {441, -10859}, {2910, 204}, {3000, -9121}, {10000, -247},
                             {15555, -24}}},
                    WavCase{"crackers",
                            Sound::crackers,
                            27783,
                            bytes({0x32, 0xD9, 0, 0}),
                            bytes({0x0E, 0xD9, 0, 0}),
                            {{442, 419}, {443, 72}, {1000, -1715}, {5000, -1551}, {20730, 426}, {20800, -7019},
                             {21000, 2618}, {21500, -3975}}}),
    [](const auto& info) { return std::string(info.param.name); });

// At 44100 samples per second, index 441 is exactly 10 ms in. It is still silent, and the first
// pop is heard from the sample after it.
TEST(SoundWav, CrackersAreSilentBeforeTheFirstPop)
{
    const auto data = wav(Sound::crackers);
    for (std::size_t i = 0; i <= 441; ++i) ASSERT_EQ(sample(data, i), 0) << i;
    EXPECT_NE(sample(data, 442), 0);
}

TEST(SoundWav, TheTailFadesLinearly)
{
    // Over the last 320 samples the magnitude never exceeds the fade's share of full scale.
    for (Sound sound : allSounds()) {
        const auto data = wav(sound);
        const std::size_t count = (data.size() - 44) / 2;
        for (std::size_t i = count - 320; i < count; ++i) {
            // Falls from 319/320 at the first sample of the tail to 0 at the last. Halfway, with
            // 160 samples still to come, the limit is 0.5 * 32767, about 16384.
            const double k = static_cast<double>(count - 1 - i) / 320;
            EXPECT_LE(std::abs(sample(data, i)), k * 32767 + 1e-9) << name(sound) << " " << i;
        }
    }
}

TEST(Sound, Names)
{
    EXPECT_EQ(allSounds(), (std::array{Sound::coins, Sound::crackers}));
    EXPECT_EQ(name(Sound::coins), "coins");
    EXPECT_EQ(name(Sound::crackers), "crackers");
}

}  // namespace
}  // namespace lumora
