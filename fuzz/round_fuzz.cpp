// A round takes any 64-bit seed, and the view feeds it any time, view size
// and click position, at frame rate, for as long as a round runs.

#include "check.h"
#include "core/round.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <set>

using namespace lumora;

namespace {

bool finite(Point p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Sizes of real views and beyond, and now and then anything at all.
double length(FuzzedDataProvider& input)
{
    return input.ConsumeBool() ? input.ConsumeFloatingPointInRange<double>(0, 100000)
                               : input.ConsumeFloatingPoint<double>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const uint64_t seed = input.ConsumeIntegral<uint64_t>();
    Round round(seed);
    LUMORA_CHECK(round == Round(seed));  // a round is its seed
    LUMORA_CHECK(round.packets().size() == 48);
    for (size_t i = 0; i < round.packets().size(); ++i) LUMORA_CHECK(round.packets()[i].id == int(i));
    const auto& lucky = Round::luckyNumbers();
    LUMORA_CHECK(std::find(lucky.begin(), lucky.end(), round.number()) != lucky.end());

    while (input.remaining_bytes() > 0) {
        const double at = input.ConsumeBool() ? input.ConsumeFloatingPointInRange<double>(-1, 21)
                                              : input.ConsumeFloatingPoint<double>();
        const Size view{length(input), length(input)};
        const bool reduced = input.ConsumeBool();
        const bool sane = std::isfinite(at) && std::isfinite(view.width) && std::isfinite(view.height) &&
                          view.width >= 0 && view.height >= 0;

        const auto visible = round.visible(at, view, reduced);
        for (const auto& [packet, pose] : visible) {
            if (!sane) continue;
            LUMORA_CHECK(!std::isnan(pose.center.x) && !std::isnan(pose.center.y));
            LUMORA_CHECK(!std::isnan(pose.width) && !std::isnan(pose.angle) && !std::isnan(pose.alpha));
            LUMORA_CHECK(pose.alpha >= 0 && pose.alpha <= 1);
            const double w = pose.width;
            const double h = 1.3 * w;
            LUMORA_CHECK(w >= 54 * 0.87 - 1e-9 && w <= 78 * 1.13 + 1e-9);
            // In a view of real size with room for two envelopes each way:
            // inside it, but for the swing and the envelope's height where it
            // enters and leaves.
            if (view.width > 100000 || view.height > 100000 || view.width < 200 || view.height < 230) continue;
            LUMORA_CHECK(pose.center.x >= 0.6 * w && pose.center.x <= view.width - 0.6 * w);
            LUMORA_CHECK(pose.center.y >= -0.56 * h && pose.center.y <= view.height + 0.56 * h);
        }

        // A click on the front-most envelope's centre catches it, and only it.
        Point point{length(input), length(input)};
        if (input.ConsumeBool() && !visible.empty()) {
            const auto& front = visible.back();
            if (front.second.alpha > 0.15 && finite(front.second.center)) point = front.second.center;
        }
        const size_t before = round.catches().size();
        const bool caught = round.tap(point, at, view, reduced);
        LUMORA_CHECK(round.catches().size() == before + (caught ? 1 : 0));
        if (caught) {
            const int id = round.catches().back().packet.id;
            for (const auto& [packet, pose] : round.visible(at, view, reduced)) LUMORA_CHECK(packet.id != id);
        }
    }

    std::set<int> ids;
    for (const Catch& c : round.catches()) LUMORA_CHECK(ids.insert(c.packet.id).second);  // each envelope once
    const Card card = round.result(Day(2027, 2, 6), Language::english);
    LUMORA_CHECK(card.caught == int(round.catches().size()));
    LUMORA_CHECK(card.number == round.number());
    return 0;
}
