/*
 * Checks that a seed fully determines a show of twelve shells. Times and tints are fixed by
 * position, while target, radius and the shell's own seed are drawn. One test bounds the drawn
 * values for several seeds, another compares one show with reference numbers, and the last
 * compares whole shows for equality.
 */
#include "core/fireworks.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

TEST(Fireworks, TwelveShellsAtTheFixedTimesAndTints)
{
    const std::vector<double> times{0.7, 1.5, 2.1, 2.8, 3.25, 4.2, 4.75, 5.7, 6.2, 6.7, 6.85, 7.06};
    for (uint64_t seed : {0ull, 7ull, 0xFFFFFFFFFFFFFFFFull, 20270206ull}) {
        const Fireworks show(seed);
        // The loop indexes the shells, so a wrong count has to stop the test here.
        ASSERT_EQ(show.shells.size(), 12u);
        for (std::size_t i = 0; i < 12; ++i) {
            const Shell& shell = show.shells[i];
            EXPECT_EQ(shell.time, times[i]);
            // Tints repeat in the order 0, 1, 2, 3, three times over.
            EXPECT_EQ(shell.tint, static_cast<int>(i % 4));
            // Column c = 2i mod 5, each a fifth of the width with ±0.045 of jitter.
            const double column = 0.18 + 0.156 * static_cast<double>((2 * i) % 5);
            // Shell 3 has c = 6 mod 5 = 1, so its column is 0.18 + 0.156 = 0.336 and x lies
            // between 0.291 and 0.381. The 1e-12 allows for rounding when the jitter is added to
            // the column.
            EXPECT_GE(shell.target.x, column - 0.045 - 1e-12);
            EXPECT_LE(shell.target.x, column + 0.045 + 1e-12);
            // These are the outermost columns with full jitter: 0.18 - 0.045 and 0.804 + 0.045.
            EXPECT_GE(shell.target.x, 0.135 - 1e-12);
            EXPECT_LE(shell.target.x, 0.849 + 1e-12);
            EXPECT_GE(shell.target.y, 0.25);
            EXPECT_LE(shell.target.y, 0.58);
            EXPECT_GE(shell.radius, 0.19);
            EXPECT_LE(shell.radius, 0.32);
        }
        // The last burst lasts 1.94 s and ends with the show.
        EXPECT_DOUBLE_EQ(Fireworks::duration - show.shells.back().time, 1.94);
    }
}

TEST(Fireworks, MatchesTheReferenceShow)
{
    // From an independent implementation drawing jitter, height, radius and
    // seed in that order for each shell.
    const std::vector<Shell> expected{
        {0.7, {0.17008467735521443, 0.25554013719429153}, 0.3070988884788949, 0, 0x953AEB70673E29CBULL},
        {1.5, {0.48771977055103216, 0.3323124023533053}, 0.25083389054897354, 1, 0x53FCD6513D02BEFEULL},
        {2.1, {0.7710832468927604, 0.38633666114786713}, 0.20346279315485155, 2, 0xF5BA4EB728DD632CULL},
        {2.8, {0.3736217626631519, 0.5375394807593254}, 0.30232099609816787, 3, 0x8C5C906B1AEB85F8ULL},
        {3.25, {0.6821652327865034, 0.35769922951273514}, 0.27048567815192615, 0, 0xC1DFDA7A5EB236F8ULL},
        {4.2, {0.1957110049389545, 0.2852091279900688}, 0.23477756273836786, 1, 0x6C7C5B1C60B890FFULL},
        {4.75, {0.528228569658193, 0.5669085726758757}, 0.1999685633543203, 2, 0x683409B1F2FB545FULL},
        {5.7, {0.8401660641405216, 0.3869603675454649}, 0.31624765174724856, 3, 0xDE2B0AB6B89F8ACULL},
        {6.2, {0.3254865123611799, 0.3432544583001865}, 0.2624713564378107, 0, 0x9B5554BEF5EBF42BULL},
        {6.7, {0.6098169434418491, 0.5586109027536312}, 0.2173613757160682, 1, 0x2D0D723FD1859E5BULL},
        {6.85, {0.19294867667566346, 0.5535441571578121}, 0.23966299341170125, 2, 0xEF74AA7DD7F4AECULL},
        {7.06, {0.4506116830923961, 0.3554523599869064}, 0.259090797337136, 3, 0xD3F183C986AEC07EULL},
    };
    // A change in the order or number of draws shifts the stream and breaks these values, even
    // where the ranges in the test above still hold.
    const Fireworks show(7);
    ASSERT_EQ(show.shells.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Times, tints and seeds must match exactly; the computed coordinates and radii may differ
        // by a few units in the last place.
        EXPECT_EQ(show.shells[i].time, expected[i].time) << i;
        EXPECT_DOUBLE_EQ(show.shells[i].target.x, expected[i].target.x) << i;
        EXPECT_DOUBLE_EQ(show.shells[i].target.y, expected[i].target.y) << i;
        EXPECT_DOUBLE_EQ(show.shells[i].radius, expected[i].radius) << i;
        EXPECT_EQ(show.shells[i].tint, expected[i].tint) << i;
        EXPECT_EQ(show.shells[i].seed, expected[i].seed) << i;
    }
}

TEST(Fireworks, SameSeedSameShow)
{
    EXPECT_EQ(Fireworks(2027), Fireworks(2027));
    EXPECT_NE(Fireworks(2027), Fireworks(2028));
}

}  // namespace
}  // namespace lumora
