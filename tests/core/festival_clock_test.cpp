/*
 * Checks a clock that adds a fixed number of seconds to the instant it is given. An offset that
 * cannot be represented is dropped, while a valid one that runs past the range stops at its end.
 */
#include "core/festival_clock.h"

#include "instant.h"

#include <gtest/gtest.h>

#include <limits>

namespace lumora {
namespace {

using testing_support::utc;

TEST(FestivalClock, AddsItsOffset)
{
    const Instant now = utc(2027, 2, 5, 15, 59);
    EXPECT_EQ(FestivalClock().read(now), now);
    EXPECT_EQ(FestivalClock(0).offset(), 0);
    EXPECT_EQ(FestivalClock(60.5).read(now), utc(2027, 2, 5, 16, 0, 0, 500));
    EXPECT_EQ(FestivalClock(-86400).read(now), utc(2027, 2, 4, 15, 59));
}

// 1e300 is finite, yet converting it to a tick count would overflow, so it is treated like NaN and
// infinity.
TEST(FestivalClock, IgnoresOffsetsNoInstantCanHold)
{
    const Instant now = utc(2027, 2, 5);
    EXPECT_EQ(FestivalClock(std::numeric_limits<double>::quiet_NaN()).read(now), now);
    EXPECT_EQ(FestivalClock(std::numeric_limits<double>::infinity()).read(now), now);
    EXPECT_EQ(FestivalClock(1e300).read(now), now);
}

TEST(FestivalClock, SaturatesAtTheEndsOfTheInstantRange)
{
    EXPECT_EQ(FestivalClock(1).read(Instant::max()), Instant::max());
    EXPECT_EQ(FestivalClock(-1).read(Instant::min()), Instant::min());
    EXPECT_EQ(FestivalClock(-1).read(Instant::max()), Instant::max() - std::chrono::seconds(1));
    EXPECT_EQ(FestivalClock(1).read(Instant::min()), Instant::min() + std::chrono::seconds(1));
}

}  // namespace
}  // namespace lumora
