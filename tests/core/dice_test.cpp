/*
 * Fixes the exact output of a seeded SplitMix64 generator and of the draws built on it: bounded
 * integers, reals in a range, shuffles and picks. Most tests copy the generator before using it
 * and replay the raw draws on the copy. Comparing state() afterwards then shows how many draws
 * were used, which matters because one extra draw would change everything that follows from the
 * same seed.
 */
#include "core/dice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace lumora {
namespace {

// __int128 is not ISO C++; __extension__ keeps pedantic builds from warning about it.
__extension__ using U128 = unsigned __int128;

// Seeds found by inverting SplitMix64's mixer: their first next() is the
// largest possible value, and zero.
constexpr uint64_t seedOfFirstMax = 0x31628AF67B2131ABull;
constexpr uint64_t seedOfFirstZero = 0x61C8864680B583EBull;

TEST(Dice, SeedZeroStartsWithTheKnownSplitMixValues)
{
    Dice dice(0);
    EXPECT_EQ(dice.next(), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(dice.next(), 0x6E789E6AA1B965F4ull);
    EXPECT_EQ(dice.next(), 0x06C45D188009454Full);
}

TEST(Dice, TheSeedIsTheStateUnscrambled)
{
    EXPECT_EQ(Dice(12345).state(), 12345u);
    EXPECT_EQ(Dice(seedOfFirstMax).next(), UINT64_MAX);
    EXPECT_EQ(Dice(seedOfFirstZero).next(), 0u);
}

TEST(Dice, CopiesContinueTheSameStream)
{
    Dice dice(99);
    dice.next();
    Dice copy = dice;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(dice.next(), copy.next());
}

// Both generators advance in step, one raw draw per bound, so a stray rejection would also upset
// the later bounds. The last bound, 2^53 + 1, has no exact double, so arithmetic in doubles would
// show.
TEST(Dice, BoundedDrawIsTheHighHalfOfTheProduct)
{
    Dice dice(7);
    Dice raw = dice;
    for (uint64_t bound : std::initializer_list<uint64_t>{1, 2, 3, 79, 1000003, (1ull << 53) + 1}) {
        const uint64_t r = raw.next();
        EXPECT_EQ(dice.next(bound), static_cast<uint64_t>((static_cast<U128>(r) * bound) >> 64)) << bound;
    }
}

TEST(Dice, BoundedDrawRejectsTheBiasedLowEnd)
{
    // For bound 3 the threshold is 2^64 mod 3 = 1, so a raw 0 (low half 0) is rejected.
    Dice dice(seedOfFirstZero);
    Dice raw = dice;
    ASSERT_EQ(raw.next(), 0u);
    const uint64_t second = raw.next();
    EXPECT_EQ(dice.next(3), static_cast<uint64_t>((static_cast<U128>(second) * 3) >> 64));
    // Two raw draws were used, the rejected one and its replacement.
    EXPECT_EQ(dice.state(), raw.state());
}

// For 2^63 + 1 the threshold is 2^63 - 1, so nearly half of the raw draws are rejected and the
// retry loop gets real use.
TEST(Dice, BoundedDrawsStayBelowTheBound)
{
    Dice dice(2027);
    for (uint64_t bound : std::initializer_list<uint64_t>{1, 2, 7, 48, (1ull << 63) + 1, UINT64_MAX}) {
        for (int i = 0; i < 200; ++i) EXPECT_LT(dice.next(bound), bound);
    }
}

TEST(Dice, ValueOverAnEmptyRangeIsItsBoundAfterOneDraw)
{
    Dice dice(5);
    Dice raw = dice;
    EXPECT_EQ(dice.value(2.5, 2.5), 2.5);
    // The draw is spent even though the result is already known, so the stream's position does not
    // depend on the range.
    raw.next();
    EXPECT_EQ(dice.state(), raw.state());
}

TEST(Dice, ValueReachesTheUpperBoundWhenTheDrawHitsTwoToThe53)
{
    Dice dice(seedOfFirstMax);
    EXPECT_EQ(dice.value(0, 6.28), 6.28);
}

TEST(Dice, ValueStaysInsideTheClosedRange)
{
    Dice dice(11);
    for (int i = 0; i < 1000; ++i) {
        const double v = dice.value(-0.045, 0.045);
        EXPECT_GE(v, -0.045);
        EXPECT_LE(v, 0.045);
    }
}

TEST(Dice, ShuffleIsForwardFisherYates)
{
    std::vector<int> list(10);
    std::iota(list.begin(), list.end(), 0);
    std::vector<int> expected = list;

    Dice dice(31);
    Dice raw = dice;
    dice.shuffle(list);
    // Position i swaps with one of the positions from i to the end. Writing i + 1 < size also
    // avoids the unsigned wrap of size - 1 on an empty list.
    for (std::size_t i = 0; i + 1 < expected.size(); ++i) {
        std::swap(expected[i], expected[i + raw.next(expected.size() - i)]);
    }
    EXPECT_EQ(list, expected);
    EXPECT_EQ(dice.state(), raw.state());
}

TEST(Dice, ShuffleOfFewerThanTwoDrawsNothing)
{
    Dice dice(3);
    std::vector<int> none;
    std::vector<int> one{1};
    dice.shuffle(none);
    dice.shuffle(one);
    EXPECT_EQ(dice.state(), 3u);
    EXPECT_EQ(one, std::vector<int>{1});
}

TEST(Dice, ElementUsesOneBoundedDraw)
{
    const std::vector<int> list{10, 20, 30, 40, 50};
    Dice dice(8);
    Dice raw = dice;
    EXPECT_EQ(dice.element(list), list[raw.next(list.size())]);
    EXPECT_EQ(dice.state(), raw.state());
}

}  // namespace
}  // namespace lumora
