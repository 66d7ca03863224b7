#pragma once

#include <cstdint>

namespace lumora {

// Eight bytes from the kernel's secure random source (getrandom(2)), read as
// one unsigned 64-bit number: the seed of each round and show.
uint64_t secureSeed();

}  // namespace lumora
