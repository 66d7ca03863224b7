/*
 * Builds a round of falling envelopes from one seed and then answers draw and tap queries against
 * it. The constructor makes all the random draws; afterwards the schedule is read-only and only a
 * successful tap changes state. Drawing and tapping share one visibility pass, so a caught
 * envelope vanishes from both.
 */
#include "core/round.h"

#include "core/dice.h"

#include <numeric>

namespace lumora {

namespace {

constexpr int waveWidth = 8;  // one envelope per eighth of the width in every wave
constexpr double lastStart = 16.4;  // seconds; the last envelope enters then

}  // namespace

const std::vector<int>& Round::luckyNumbers()
{
    static const std::vector<int> numbers = [] {
        std::vector<int> list;
        for (int n = 1; n <= 99; ++n) {
            // The remainder test drops 4, 14 … 94 and the quotient test 40 … 49.
            if (n != 13 && n % 10 != 4 && n / 10 != 4) list.push_back(n);
        }
        return list;
    }();
    return numbers;
}

Round::Round(uint64_t seed)
{
    // The order of draws below is what a seed means: changing it changes every round.
    Dice dice(seed);
    std::vector<Wish> wishes = Wish::all();
    dice.shuffle(wishes);
    number_ = dice.element(luckyNumbers());

    packets_.reserve(packetCount);
    // 47 gaps of about 0.349 s separate the 48 starts, the first at 0.
    const double step = lastStart / (packetCount - 1);
    for (int wave = 0; wave < packetCount / waveWidth; ++wave) {
        std::vector<int> slots(waveWidth);
        std::iota(slots.begin(), slots.end(), 0);
        dice.shuffle(slots);
        for (int k = 0; k < waveWidth; ++k) {
            Packet packet;
            packet.id = waveWidth * wave + k;
            packet.start = packet.id * step;
            // Cut so that no fall outlasts the round: the last envelope starts at 16.4 and gets
            // 3.6 s at most. The draw happens even when cut, keeping later draws in place.
            packet.length = std::min(dice.value(3.6, 4.9), duration - packet.start);
            // Slot 3 with a draw of 0.5 gives lane 0.4375; the margins keep envelopes of one wave
            // at least 0.02 apart.
            packet.lane = (slots[static_cast<std::size_t>(k)] + dice.value(0.08, 0.92)) * 0.125;
            packet.phase = dice.value(0, 6.28);
            packet.scale = dice.value(0.87, 1.13);
            // Wishes repeat in shuffled order once the list is used up; it must not be empty.
            packet.wish = wishes[static_cast<std::size_t>(packet.id) % wishes.size()];
            packets_.push_back(packet);
        }
    }
}

std::vector<std::pair<Packet, Pose>> Round::visible(double at, Size size, bool reduced) const
{
    std::vector<std::pair<Packet, Pose>> list;
    // Negated so that a NaN time also yields an empty list.
    if (!(at >= 0 && at < duration)) return list;
    for (const Packet& packet : packets_) {
        if (opened_.contains(packet.id)) continue;
        if (auto pose = packet.pose(at, size, reduced)) list.emplace_back(packet, *pose);
    }
    return list;
}

bool Round::tap(Point point, double at, Size size, bool reduced)
{
    const auto list = visible(at, size, reduced);
    // Front to back as drawn: the envelope on top wins where envelopes overlap.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        const auto& [packet, pose] = *it;
        if (!pose.contains(point)) continue;
        // Recorded together with the catch, so an envelope counts once.
        opened_.insert(packet.id);
        catches_.push_back(Catch{packet, pose.center, at});
        return true;
    }
    return false;
}

Card Round::result(Day on, Language language) const
{
    const Wish& wish = catches_.empty() ? packets_.front().wish : catches_.back().packet.wish;
    return Card{static_cast<int>(catches_.size()), number_, wish, on, language};
}

}  // namespace lumora
