#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace lumora {

// The seeded generator behind every random choice of the model and the
// drawing: SplitMix64 with Lemire's bounded draw. The same seed gives the same
// stream on every machine. A value type: copying it copies the stream.
class Dice {
public:
    explicit Dice(uint64_t seed) : state_(seed) {}

    uint64_t next();
    // Uniform in 0 ..< upperBound; upperBound must be positive.
    uint64_t next(uint64_t upperBound);
    // Uniform in the closed range lower … upper (upper itself can come out).
    double value(double lower, double upper);

    // Forward Fisher–Yates: for i in 0 … n−2 swap i with i + next(n − i).
    template <typename T>
    void shuffle(std::vector<T>& list)
    {
        const auto n = list.size();
        if (n < 2) return;
        for (std::size_t i = 0; i + 1 < n; ++i) {
            const auto j = i + static_cast<std::size_t>(next(n - i));
            if (j != i) std::swap(list[i], list[j]);
        }
    }

    // One element of a non-empty list, chosen with next(size).
    template <typename T>
    const T& element(const std::vector<T>& list)
    {
        return list[static_cast<std::size_t>(next(list.size()))];
    }

    uint64_t state() const { return state_; }

private:
    uint64_t state_;
};

}  // namespace lumora
