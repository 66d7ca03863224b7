#pragma once

// What a fuzz target does when a promise breaks: report it and stop, so
// libFuzzer saves the input that broke it. Works in release builds too.

#include <cstdio>
#include <cstdlib>

#define LUMORA_CHECK(condition)                                                          \
    do {                                                                                 \
        if (!(condition)) {                                                              \
            std::fprintf(stderr, "%s:%d: broken promise: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                \
        }                                                                                \
    } while (0)
