/*
 * Fills eight bytes from getrandom, or all of them from std::random_device when that fails, and
 * returns them in the machine's byte order.
 */
#include "platform/seed.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace lumora {

uint64_t secureSeed()
{
    unsigned char bytes[sizeof(uint64_t)];
    std::size_t filled = 0;
    // A short read continues at the first unfilled byte; EINTR leaves the count unchanged and
    // tries again.
    while (filled < sizeof bytes) {
        const ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n > 0) {
            filled += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            break;
        }
    }
    if (filled < sizeof bytes) {
        // Kernels before 3.17 lack getrandom; random_device reads /dev/urandom.
        std::random_device device;
        for (auto& byte : bytes) byte = static_cast<unsigned char>(device());
    }
    uint64_t seed;
    std::memcpy(&seed, bytes, sizeof seed);
    return seed;
}

}  // namespace lumora
