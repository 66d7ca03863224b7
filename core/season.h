#pragma once

#include "core/day.h"
#include "core/language.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// One Lunar New Year and its festival window (1 December before it until the
// day before the Lantern Festival).
struct Season {
    Day eve;
    Day newYear;
    Day lanternFestival;
    std::string_view zodiac;             // "Goat"
    std::string_view zodiacSimplified;   // "丁未羊年"
    std::string_view zodiacTraditional;  // "丁未羊年"

    int year() const { return newYear.year; }
    Day start() const { return Day(newYear.year - 1, 12, 1); }
    // "YEAR OF THE GOAT", or the stem-branch name in the Chinese scripts.
    std::string cardFooter(Language language) const;

    // The table of seasons 2027 to 2030.
    static const std::vector<Season>& all();
    // The season whose window holds `day`.
    static std::optional<Season> current(Day day);
    // The year whose New Year's midnight show is due at `at` in `zone`: within
    // the first 60 seconds of New Year's Day, once per year, when enabled.
    static std::optional<int> fireworkYear(Instant at, std::string_view zone,
                                           std::optional<int> lastShown, bool enabled);

    friend bool operator==(const Season&, const Season&) = default;
};

}  // namespace lumora
