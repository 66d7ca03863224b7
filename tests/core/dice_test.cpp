#include "core/dice.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

TEST(Dice, SeedZeroStartsWithTheKnownSplitMixValues)
{
    Dice dice(0);
    EXPECT_EQ(dice.next(), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(dice.next(), 0x6E789E6AA1B965F4ull);
    EXPECT_EQ(dice.next(), 0x06C45D188009454Full);
}

}  // namespace
}  // namespace lumora
