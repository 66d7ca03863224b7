// The calendar meets any instant the clock reports and any zone name the
// system or TZ gives, known to ICU or not.

#include "check.h"
#include "core/day.h"
#include "core/season.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace lumora;

namespace {

// Every zone ICU knows, so the fuzzer reaches them by index as well as by name.
const std::vector<std::string>& zones()
{
    static const std::vector<std::string> all = [] {
        std::vector<std::string> list;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::StringEnumeration> names(icu::TimeZone::createEnumeration(status));
        while (names && U_SUCCESS(status)) {
            const char* name = names->next(nullptr, status);
            if (!name) break;
            list.emplace_back(name);
        }
        return list;
    }();
    return all;
}

bool pinned(Instant instant)
{
    return instant == Instant::min() || instant == Instant::max();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const Instant at{Instant::duration(input.ConsumeIntegral<int64_t>())};
    const bool known = input.ConsumeBool();
    const size_t index = input.ConsumeIntegralInRange<size_t>(0, zones().size() - 1);
    const std::optional<int> lastShown =
        input.ConsumeBool() ? std::optional<int>(input.ConsumeIntegral<int>()) : std::nullopt;
    const bool enabled = input.ConsumeBool();
    const Day fields(input.ConsumeIntegral<int>(), input.ConsumeIntegral<int>(), input.ConsumeIntegral<int>());
    const std::string zone = known ? zones()[index] : input.ConsumeRemainingBytesAsString();

    // The day an instant falls on is a real day that begins at or before it
    // and ends after it.
    const Day day(at, zone);
    LUMORA_CHECK(day.month >= 1 && day.month <= 12 && day.day >= 1 && day.day <= 31);
    LUMORA_CHECK(day.key().size() >= 10);
    const Instant begins = day.midnight(zone);
    if (!pinned(begins)) LUMORA_CHECK(begins <= at);
    const Instant next = Day(day.year, day.month, day.day + 1).midnight(zone);
    if (!pinned(next)) LUMORA_CHECK(next > at);

    // Any fields: the day that begins at their midnight is no earlier, and a
    // millisecond before it is an earlier day.
    const Instant midnight = fields.midnight(zone);
    if (!pinned(midnight) && fields.month >= 1 && fields.month <= 12 && fields.day >= 1 && fields.day <= 28) {
        LUMORA_CHECK(Day(midnight, zone) >= fields);
        LUMORA_CHECK(Day(midnight - std::chrono::milliseconds(1), zone) < fields);
    }

    if (const auto season = Season::current(day)) {
        LUMORA_CHECK(season->start() <= day && day < season->lanternFestival);
    }
    if (const auto year = Season::fireworkYear(at, zone, lastShown, enabled)) {
        LUMORA_CHECK(enabled && year != lastShown);
        const auto season = Season::current(day);
        LUMORA_CHECK(season && season->year() == *year && season->newYear == day);
    }
    return 0;
}
