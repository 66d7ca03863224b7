#include "platform/seed.h"

#include <gtest/gtest.h>

#include <set>

namespace lumora {
namespace {

TEST(SecureSeed, SeedsDifferAndUseAllEightBytes)
{
    std::set<uint64_t> seeds;
    uint64_t everyBit = 0;
    for (int i = 0; i < 200; ++i) {
        const uint64_t seed = secureSeed();
        seeds.insert(seed);
        everyBit |= seed;
    }
    // Two equal 64-bit draws among 200 would have odds of about 1e-15.
    EXPECT_EQ(seeds.size(), 200u);
    // A byte left unfilled would stay zero in every draw.
    for (int byte = 0; byte < 8; ++byte) {
        EXPECT_NE((everyBit >> (8 * byte)) & 0xff, 0u) << "byte " << byte;
    }
}

}  // namespace
}  // namespace lumora
