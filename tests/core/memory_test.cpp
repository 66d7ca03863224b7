#include "core/memory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace lumora {
namespace {

// Resident pages of this process, in bytes.
long resident()
{
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return -1;
    long size = 0;
    long pages = -1;
    if (std::fscanf(statm, "%ld %ld", &size, &pages) != 2) pages = -1;
    std::fclose(statm);
    return pages < 0 ? -1 : pages * sysconf(_SC_PAGESIZE);
}

// What a round leaves behind: many blocks, small enough for the allocator's
// heap, written and freed, with one still in use above them, so that the
// heap cannot simply shrink from its top.
TEST(Memory, FreedPagesGoBackToTheSystem)
{
#if !defined(__GLIBC__)
    GTEST_SKIP() << "only glibc keeps freed pages";
#elif defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator keeps freed blocks in quarantine, not glibc's heap";
#else
    constexpr size_t block = 64 * 1024;
    constexpr size_t count = 1600;  // 100 MB
    std::vector<char*> blocks;
    for (size_t i = 0; i < count; ++i) {
        blocks.push_back(static_cast<char*>(std::malloc(block)));
        ASSERT_NE(blocks.back(), nullptr);
        std::memset(blocks.back(), 1, block);
    }
    std::unique_ptr<char, decltype(&std::free)> above(static_cast<char*>(std::malloc(block)), &std::free);
    std::memset(above.get(), 1, block);
    for (char* b : blocks) std::free(b);

    const long kept = resident();
    ASSERT_GT(kept, 0);
    returnFreeMemory();
    const long after = resident();
    EXPECT_LT(after, kept - long(count * block) / 2) << "kept " << kept << " bytes, then " << after;
#endif
}

}  // namespace
}  // namespace lumora
