#pragma once

#include "core/card.h"
#include "core/catch.h"
#include "core/packet.h"

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace lumora {

// One rain round, fully determined by its seed; only catches grow afterwards.
class Round {
public:
    static constexpr double duration = 20;  // seconds
    static constexpr int packetCount = 48;  // envelopes in every round, ids 0 … 47

    explicit Round(uint64_t seed);

    const std::vector<Packet>& packets() const { return packets_; }
    int number() const { return number_; }
    const std::vector<Catch>& catches() const { return catches_; }

    // 1 … 99 without 13 and without any number containing a 4 (79 numbers).
    static const std::vector<int>& luckyNumbers();

    // The envelopes to draw at `at`, back to front, caught ones left out.
    std::vector<std::pair<Packet, Pose>> visible(double at, Size size, bool reduced) const;
    // Catches the front-most envelope under `point`, if any; true on a catch.
    bool tap(Point point, double at, Size size, bool reduced);
    // The card values: the last catch's wish, or packet 0's without catches.
    Card result(Day on, Language language) const;

    friend bool operator==(const Round&, const Round&) = default;

private:
    std::vector<Packet> packets_;
    int number_ = 0;
    std::vector<Catch> catches_;
    std::set<int> opened_;
};

}  // namespace lumora
