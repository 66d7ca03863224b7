/*
 * Holds the table of supported New Years and answers from it which season a day belongs to and
 * whether the midnight show is due. The show's check turns the instant into a day in the given
 * zone, finds the season, then measures the time since that zone's midnight. It keeps no record
 * itself: the caller passes in the year last shown.
 */
#include "core/season.h"

#include <chrono>

namespace lumora {

std::string Season::cardFooter(Language language) const
{
    switch (language) {
    case Language::simplified: return std::string(zodiacSimplified);
    case Language::traditional: return std::string(zodiacTraditional);
    case Language::english: break;
    }
    std::string footer = "YEAR OF THE ";
    for (char c : zodiac) footer += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return footer;
}

const std::vector<Season>& Season::all()
{
    // Eve, New Year's Day and Lantern Festival of each supported year.
    static const std::vector<Season> table{
        {Day(2027, 2, 5), Day(2027, 2, 6), Day(2027, 2, 20), "Goat", "丁未羊年", "丁未羊年"},
        {Day(2028, 1, 25), Day(2028, 1, 26), Day(2028, 2, 9), "Monkey", "戊申猴年", "戊申猴年"},
        {Day(2029, 2, 12), Day(2029, 2, 13), Day(2029, 2, 27), "Rooster", "己酉鸡年", "己酉雞年"},
        {Day(2030, 2, 2), Day(2030, 2, 3), Day(2030, 2, 17), "Dog", "庚戌狗年", "庚戌狗年"},
    };
    return table;
}

std::optional<Season> Season::current(Day day)
{
    for (const Season& season : all()) {
        // The end is exclusive: 2026-12-01 to 2027-02-19 give the 2027 season, 2027-02-20 gives
        // none. The windows do not overlap, so the first match is the only one.
        if (season.start() <= day && day < season.lanternFestival) return season;
    }
    return std::nullopt;
}

std::optional<int> Season::fireworkYear(Instant at, std::string_view zone, std::optional<int> lastShown,
                                        bool enabled)
{
    if (!enabled) return std::nullopt;
    const auto season = current(Day(at, zone));
    if (!season) return std::nullopt;
    const int year = season->year();
    // An empty lastShown equals no year, so it never blocks a show.
    if (lastShown == year) return std::nullopt;
    // Exactly one minute tick falls into the first minute of New Year's Day.
    const auto sinceMidnight = at - season->newYear.midnight(zone);
    if (sinceMidnight >= Instant::duration::zero() && sinceMidnight < std::chrono::seconds(60)) return year;
    return std::nullopt;
}

}  // namespace lumora
