/*
 * Follows a round from its seed to its result card. Building a Round from a seed settles the
 * number and the 48 packets with their wishes; visible() turns a time and a view size into the
 * packets alive then with their poses, tap() records the topmost one under a point in catches(),
 * and result() reads those catches. Golden rows pin exact values for two seeds, while the
 * generation tests check ranges and patterns over several more. findOverlap() searches visible()
 * for a spot under two envelopes, which the stacking test needs. No test shares a Round with
 * another, so their order doesn't matter.
 */
#include "core/round.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace lumora {
namespace {

// From 1 to 99, ten numbers end in 4 and ten begin with 4. 44 is in both groups, so 19 drop out,
// 13 makes it 20, and 79 remain.
TEST(RoundLuckyNumbers, SkipThirteenAndEveryFour)
{
    // Has to be a reference: the last check compares addresses, and a copy would have an address
    // of its own.
    const auto& numbers = Round::luckyNumbers();
    ASSERT_EQ(numbers.size(), 79u);
    EXPECT_EQ(numbers.front(), 1);
    EXPECT_EQ(numbers.back(), 99);
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    for (int n : {4, 13, 14, 24, 40, 44, 49, 94}) {
        EXPECT_EQ(std::count(numbers.begin(), numbers.end(), n), 0) << n;
    }
    for (int n : {1, 12, 15, 39, 50, 88, 99}) EXPECT_EQ(std::count(numbers.begin(), numbers.end(), n), 1) << n;
    EXPECT_EQ(&Round::luckyNumbers(), &numbers);  // built once
}

// Values from an independent implementation of the generation, so the order of
// draws is pinned: any change to it changes these.
struct GoldenPacket {
    // Serves as the index into packets() too, which works because a packet's id equals its
    // position.
    int id;
    double length, lane, phase, scale;
    int wish;
};

// One seed with its expected outcome. The wish order covers packets 0 to 39, but numbers are
// listed only for packets 0, 7 and 47: both ends of the first wave and the very last packet.
struct GoldenCase {
    // Becomes the suffix of the test's name, so it must be unique within the suite and hold only
    // ASCII letters, digits or underscores.
    const char* name;
    uint64_t seed;
    int number;
    std::vector<int> wishOrder;
    std::vector<GoldenPacket> packets;
};

class RoundGolden : public testing::TestWithParam<GoldenCase> {};

TEST_P(RoundGolden, MatchesTheReference)
{
    const auto& golden = GetParam();
    const Round round(golden.seed);
    EXPECT_EQ(round.number(), golden.number);
    // There are only 40 wishes, so packets 40 to 47 start the order again. Packet 47 therefore
    // repeats the wish of packet 7, which is row 33 for seed 42 and row 25 for seed 2027.
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(round.packets()[i].wish, Wish::all()[golden.wishOrder[i]]) << i;
    }
    for (const auto& expected : golden.packets) {
        const Packet& packet = round.packets()[expected.id];
        // EXPECT_DOUBLE_EQ allows four units in the last place, enough for rounding noise but not
        // for a different random draw.
        EXPECT_DOUBLE_EQ(packet.length, expected.length) << expected.id;
        EXPECT_DOUBLE_EQ(packet.lane, expected.lane) << expected.id;
        EXPECT_DOUBLE_EQ(packet.phase, expected.phase) << expected.id;
        EXPECT_DOUBLE_EQ(packet.scale, expected.scale) << expected.id;
        EXPECT_EQ(packet.wish, Wish::all()[expected.wish]) << expected.id;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, RoundGolden,
    testing::Values(
        GoldenCase{"seed42", 42, 9,
                   {29, 7, 12, 15, 5, 35, 13, 33, 18, 28, 16, 25, 26, 27, 31, 20, 8, 9, 3, 1,
                    39, 22, 32, 19, 11, 0, 36, 37, 10, 2, 6, 38, 30, 14, 21, 24, 4, 34, 17, 23},
                   {{0, 3.785252469698476, 0.5630114722486325, 6.087651374436229, 0.9657233387698189, 29},
                    {7, 4.661846612131632, 0.8953923467213285, 5.088755509832882, 0.9525888519856308, 33},
                    {47, 3.6000000000000014, 0.11182718164715187, 5.992597088831873, 1.122055345573462, 33}}},
        GoldenCase{"seed2027", 2027, 28,
                   {13, 35, 10, 37, 30, 11, 4, 25, 36, 26, 34, 16, 17, 9, 38, 24, 0, 2, 39, 19,
                    15, 27, 23, 18, 7, 6, 3, 29, 5, 32, 21, 8, 1, 31, 33, 12, 22, 28, 20, 14},
                   {{0, 4.832499912277644, 0.7246622264162536, 0.7688900061519113, 1.0612589672804094, 13},
                    {7, 3.8394349739995484, 0.20535806632029607, 1.8663713926326901, 0.8793083713975541, 25},
                    {47, 3.6000000000000014, 0.857497684199072, 4.342297656491975, 1.0900551265743366, 25}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RoundGeneration, InvariantsHoldForManySeeds)
{
    const auto& lucky = Round::luckyNumbers();
    // The seeds include 0, all bits set and the top bit alone, values where signed or narrowed
    // arithmetic on the seed would show up.
    for (uint64_t seed : {0ull, 1ull, 42ull, 0xFFFFFFFFFFFFFFFFull, 0x8000000000000000ull, 123456789ull}) {
        SCOPED_TRACE(seed);
        const Round round(seed);
        ASSERT_EQ(round.packets().size(), 48u);
        EXPECT_TRUE(round.catches().empty());
        EXPECT_NE(std::find(lucky.begin(), lucky.end(), round.number()), lucky.end());
        std::set<std::string_view> firstForty;
        for (int i = 0; i < 48; ++i) {
            const Packet& packet = round.packets()[i];
            EXPECT_EQ(packet.id, i);
            // 48 starts leave 47 gaps, so packets follow each other about 0.349 s apart.
            EXPECT_DOUBLE_EQ(packet.start, i * (16.4 / 47));
            EXPECT_LE(packet.start + packet.length, Round::duration + 1e-12);
            // No packet is shorter than 3.6 s. From packet 44 on, which starts near 15.35 s, less
            // than 4.9 s of the round is left, so there the end of the round sets the upper limit
            // instead of 4.9.
            EXPECT_GE(packet.length, std::min(3.6, Round::duration - packet.start));
            EXPECT_LE(packet.length, 4.9);
            EXPECT_GE(packet.phase, 0);
            EXPECT_LE(packet.phase, 6.28);
            EXPECT_GE(packet.scale, 0.87);
            EXPECT_LE(packet.scale, 1.13);
            if (i < 40) firstForty.insert(packet.wish.english);
            else EXPECT_EQ(packet.wish, round.packets()[i - 40].wish);
        }
        EXPECT_EQ(firstForty.size(), 40u);
        // Compared exactly, unlike the starts above. What remains is 20 - 16.4, which in doubles
        // is 3.6000000000000014, the length of packet 47 in both golden rows.
        EXPECT_EQ(round.packets()[47].start, 16.4);
        EXPECT_LE(round.packets()[47].length, 20 - 16.4);
    }
}

// Six waves of eight consecutive ids make up the 48 packets. Within a wave the eighths may come in
// any order, so they are gathered in a set.
TEST(RoundGeneration, EachWavePutsOneEnvelopeInEveryEighth)
{
    for (uint64_t seed : {3ull, 77ull, 2028ull}) {
        const Round round(seed);
        for (int wave = 0; wave < 6; ++wave) {
            std::set<int> eighths;
            for (int k = 0; k < 8; ++k) {
                const double lane = round.packets()[8 * wave + k].lane;
                // Truncation picks the eighth, as lanes aren't negative. Packet 0 of seed 42 has
                // lane 0.563, so lane * 8 is 4.504: slot 4, and 0.504 of the way across it.
                const int slot = static_cast<int>(lane * 8);
                // Jittered inside its eighth, never nearer than 0.08 of it to an edge.
                EXPECT_GE(lane * 8 - slot, 0.08 - 1e-12);
                EXPECT_LE(lane * 8 - slot, 0.92 + 1e-12);
                eighths.insert(slot);
            }
            // Eight packets fill eight slots only if no slot occurs twice, so a repeated eighth
            // shows up here as a missing one.
            EXPECT_EQ(eighths, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7})) << "seed " << seed << " wave " << wave;
        }
    }
}

TEST(RoundGeneration, SameSeedSameRoundOtherSeedOtherRound)
{
    EXPECT_EQ(Round(99), Round(99));
    const Round a(99);
    const Round b(100);
    EXPECT_NE(a.packets()[0].lane, b.packets()[0].lane);
    EXPECT_NE(a.packets(), b.packets());
}

// The round covers times from 0 up to but not including 20, so 20.0 itself already yields an empty
// list.
TEST(RoundVisible, EmptyOutsideTheRound)
{
    const Round round(5);
    for (double t : {-0.01, 20.0, 25.0}) EXPECT_TRUE(round.visible(t, {1440, 900}, false).empty()) << t;
}

TEST(RoundVisible, OnlyTheFirstPacketAtTheStart)
{
    const Round round(5);
    const auto list = round.visible(0, {1440, 900}, false);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].first.id, 0);
}

// Ascending ids matter beyond neatness: a later packet lies on top of an earlier one, which is the
// order tap() goes by.
TEST(RoundVisible, PacketsInOrderWithTheirPoses)
{
    const Round round(5);
    const Size view{1440, 900};
    for (bool reduced : {false, true}) {
        const auto list = round.visible(10, view, reduced);
        ASSERT_FALSE(list.empty());
        int previous = -1;
        for (const auto& [packet, pose] : list) {
            EXPECT_GT(packet.id, previous);
            previous = packet.id;
            EXPECT_EQ(packet.pose(10, view, reduced), pose);
        }
        // Exactly the packets alive at 10 s.
        const auto alive = std::count_if(round.packets().begin(), round.packets().end(), [](const Packet& p) {
            // The start is included and the end is not. Packet 28 starts near 9.77 s and is the
            // newest that can count at 10 s; packet 29 starts near 10.12 s.
            return p.start <= 10 && 10 < p.start + p.length;
        });
        EXPECT_EQ(static_cast<long>(list.size()), alive);
    }
}

// Two visible envelopes at `at` that overlap at `point`, lower id first.
struct Overlap {
    double at;
    Point point;
    int lower;
    int higher;
};

// Steps through the round in twentieths of a second and returns the first pair whose midpoint lies
// inside both envelopes. Only midpoints are tried, so an empty result means none was found at the
// sampled times, not that envelopes never touch.
std::optional<Overlap> findOverlap(const Round& round, Size view)
{
    for (double t = 1; t < 19; t += 0.05) {
        const auto list = round.visible(t, view, false);
        for (std::size_t i = 0; i < list.size(); ++i) {
            // Starting after i keeps the lower id first, since visible() lists packets by
            // ascending id.
            for (std::size_t j = i + 1; j < list.size(); ++j) {
                const Pose& a = list[i].second;
                const Pose& b = list[j].second;
                const Point middle{(a.center.x + b.center.x) / 2, (a.center.y + b.center.y) / 2};
                if (a.contains(middle) && b.contains(middle)) {
                    return Overlap{t, middle, list[i].first.id, list[j].first.id};
                }
            }
        }
    }
    return std::nullopt;
}

TEST(RoundTap, CatchesTheEnvelopeOnTopFirst)
{
    // A narrow view crowds the lanes together, so envelopes overlap.
    const Size view{240, 700};
    // The seed matters: the expected catches come out only if no third envelope above the lower
    // one covers the same point at that moment.
    Round round(8);
    const auto overlap = findOverlap(round, view);
    ASSERT_TRUE(overlap);

    ASSERT_TRUE(round.tap(overlap->point, overlap->at, view, false));
    ASSERT_EQ(round.catches().size(), 1u);
    EXPECT_EQ(round.catches()[0].packet.id, overlap->higher);

    // The same point and time again: with the higher envelope caught, the one below it is now on
    // top.
    ASSERT_TRUE(round.tap(overlap->point, overlap->at, view, false));
    ASSERT_EQ(round.catches().size(), 2u);
    EXPECT_EQ(round.catches()[1].packet.id, overlap->lower);

    for (const auto& [packet, pose] : round.visible(overlap->at, view, false)) {
        EXPECT_NE(packet.id, overlap->lower);
        EXPECT_NE(packet.id, overlap->higher);
    }
}

// The click is off centre by (5, -7), so a catch that stored the click instead of the pose's
// centre would fail the comparison.
TEST(RoundTap, RecordsTheCentreAndTimeNotTheClick)
{
    const Size view{1440, 900};
    Round round(12);
    // The last entry has the highest id and so lies on top, which makes sure that the tap catches
    // this packet and not a neighbour.
    const auto [packet, pose] = round.visible(3, view, false).back();
    const Point click{pose.center.x + 5, pose.center.y - 7};
    ASSERT_TRUE(round.tap(click, 3, view, false));
    ASSERT_EQ(round.catches().size(), 1u);
    EXPECT_EQ(round.catches()[0], (Catch{packet, pose.center, 3}));
    // Caught: it leaves the picture and can never be caught again.
    round.tap(pose.center, 3, view, false);
    // The second tap may still catch another envelope under the same point. Its result is
    // therefore ignored, and the entries with this id are counted instead of the total.
    ASSERT_FALSE(round.catches().empty());
    EXPECT_EQ(std::count_if(round.catches().begin(), round.catches().end(),
                            [&](const Catch& c) { return c.packet.id == packet.id; }),
              1);
}

TEST(RoundTap, MissesChangeNothing)
{
    const Size view{1440, 900};
    Round round(12);
    // A full copy, so the comparisons below would notice a change in any part that Round's
    // equality covers, not just in the catches.
    const Round before = round;
    EXPECT_FALSE(round.tap({-500, -500}, 3, view, false));
    EXPECT_EQ(round, before);

    // At or after the end of the round nothing can be caught, even where an envelope was.
    const auto last = round.visible(19.99, view, false);
    ASSERT_FALSE(last.empty());
    for (double t : {20.0, 20.5}) EXPECT_FALSE(round.tap(last.back().second.center, t, view, false)) << t;
    EXPECT_FALSE(round.tap(last.back().second.center, -1, view, false));
    EXPECT_EQ(round, before);
}

// With nothing caught the card still needs a wish, so it takes that of packet 0 and reports a
// count of 0.
TEST(RoundResult, WithoutCatchesCarriesTheFirstPacketsWish)
{
    const Round round(21);
    const Card card = round.result(Day(2027, 2, 6), Language::traditional);
    EXPECT_EQ(card, (Card{0, round.number(), round.packets()[0].wish, Day(2027, 2, 6), Language::traditional}));
}

TEST(RoundResult, CarriesTheLastCatchesWish)
{
    const Size view{1440, 900};
    Round round(21);
    for (double t : {2.0, 6.0, 9.0}) {
        const auto list = round.visible(t, view, false);
        ASSERT_FALSE(list.empty());
        // Another envelope may cover this centre and be caught in its place. The expected wish is
        // therefore read from catches() below, not from the front of the list.
        ASSERT_TRUE(round.tap(list.front().second.center, t, view, false));
    }
    const Card card = round.result(Day(2028, 1, 26), Language::english);
    EXPECT_EQ(card.caught, 3);
    EXPECT_EQ(card.number, round.number());
    EXPECT_EQ(card.wish, round.catches().back().packet.wish);
    EXPECT_EQ(card.day, Day(2028, 1, 26));
    EXPECT_EQ(card.language, Language::english);
    EXPECT_EQ(round.result(Day(2028, 1, 26), Language::english), card);  // asking again changes nothing
}

}  // namespace
}  // namespace lumora
