#pragma once

#include <chrono>
#include <compare>
#include <string>
#include <string_view>

namespace lumora {

using Instant = std::chrono::system_clock::time_point;

// A Gregorian calendar day without time or zone. Zones are IANA identifiers
// ("Asia/Shanghai"); an unknown identifier means UTC.
struct Day {
    int year = 1970;
    int month = 1;
    int day = 1;

    Day() = default;
    Day(int year, int month, int day) : year(year), month(month), day(day) {}
    // The day on which `instant` falls in `zone`.
    Day(Instant instant, std::string_view zone);

    // "%04d-%02d-%02d", e.g. "2027-02-06"; names saved card files.
    std::string key() const;
    // The instant at which this day begins in `zone`, daylight saving included.
    Instant midnight(std::string_view zone) const;

    friend auto operator<=>(const Day&, const Day&) = default;
    friend bool operator==(const Day&, const Day&) = default;
};

}  // namespace lumora
