/*
 * Checks the table of festival seasons and the two decisions drawn from it. Season::current() maps
 * a day to the season whose window contains it, or to nothing, and Season::fireworkYear() maps an
 * instant and a time zone to the year whose midnight show is due. Both are static and are given
 * the date or instant by the caller, so no row depends on the real clock. The rows sit mostly on
 * the edges of the windows and of the midnight minute.
 */
#include "core/season.h"

#include "instant.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

using testing_support::utc;

// The second date of a row is New Year's Day, the first is the day before it and the third comes
// 14 days after it. year() is the year of these dates, while start() falls on 1 December of the
// year before.
TEST(Season, TableOfFourYears)
{
    const auto& all = Season::all();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0], (Season{Day(2027, 2, 5), Day(2027, 2, 6), Day(2027, 2, 20), "Goat", "丁未羊年", "丁未羊年"}));
    EXPECT_EQ(all[1], (Season{Day(2028, 1, 25), Day(2028, 1, 26), Day(2028, 2, 9), "Monkey", "戊申猴年", "戊申猴年"}));
    EXPECT_EQ(all[2], (Season{Day(2029, 2, 12), Day(2029, 2, 13), Day(2029, 2, 27), "Rooster", "己酉鸡年", "己酉雞年"}));
    EXPECT_EQ(all[3], (Season{Day(2030, 2, 2), Day(2030, 2, 3), Day(2030, 2, 17), "Dog", "庚戌狗年", "庚戌狗年"}));
    EXPECT_EQ(all[1].year(), 2028);
    EXPECT_EQ(all[1].start(), Day(2027, 12, 1));
    // One window must close before the next opens, or a day could belong to two seasons.
    for (std::size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1].lanternFestival, all[i].start());
}

struct CurrentCase {
    const char* name;
    Day day;
    // Empty when the day lies outside the windows of the table.
    std::optional<int> year;
};

// A window includes its first day but not the Lantern Festival. For 2027 it runs from 1 December
// 2026 to 19 February 2027, and 20 February already finds nothing.
class SeasonCurrent : public testing::TestWithParam<CurrentCase> {};

TEST_P(SeasonCurrent, FindsTheWindow)
{
    const auto season = Season::current(GetParam().day);
    // Reduced to an optional year, so that a missing season and a wrong one go through the same
    // comparison.
    EXPECT_EQ(season ? std::optional<int>(season->year()) : std::nullopt, GetParam().year);
}

INSTANTIATE_TEST_SUITE_P(
    Days, SeasonCurrent,
    testing::Values(CurrentCase{"dayBeforeTheFirstWindow", Day(2026, 11, 30), std::nullopt},
                    CurrentCase{"firstDayOfTheWindow", Day(2026, 12, 1), 2027},
                    CurrentCase{"newYearsDay", Day(2027, 2, 6), 2027},
                    CurrentCase{"dayBeforeTheLanternFestival", Day(2027, 2, 19), 2027},
                    CurrentCase{"lanternFestival", Day(2027, 2, 20), std::nullopt},
                    CurrentCase{"summerBetween", Day(2027, 7, 1), std::nullopt},
                    CurrentCase{"monkeyOpens", Day(2027, 12, 1), 2028},
                    CurrentCase{"monkeyCloses", Day(2028, 2, 8), 2028},
                    CurrentCase{"roosterNewYear", Day(2029, 2, 13), 2029},
                    CurrentCase{"lastDayOfTheTable", Day(2030, 2, 16), 2030},
                    CurrentCase{"afterTheTable", Day(2030, 2, 17), std::nullopt},
                    CurrentCase{"in2031", Day(2031, 1, 15), std::nullopt},
                    CurrentCase{"longBefore", Day(1999, 1, 1), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The English footer is built from the animal's name in capitals, so "Rooster" gives "YEAR OF THE
// ROOSTER". The Chinese ones are the stored texts. The rooster row is used because its two scripts
// differ, 鸡 and 雞, which would expose a mix-up.
TEST(Season, CardFooterInEachLanguage)
{
    const Season& rooster = Season::all()[2];
    EXPECT_EQ(rooster.cardFooter(Language::english), "YEAR OF THE ROOSTER");
    EXPECT_EQ(rooster.cardFooter(Language::simplified), "己酉鸡年");
    EXPECT_EQ(rooster.cardFooter(Language::traditional), "己酉雞年");
    EXPECT_EQ(Season::all()[0].cardFooter(Language::english), "YEAR OF THE GOAT");
}

// One decision about the show. The instant is absolute, and the zone determines which local day
// and minute it falls in.
struct FireworkCase {
    const char* name;
    Instant at;
    const char* zone;
    // The year of the last show. Both 0 and an empty value count as not shown yet, and only the
    // year now due blocks a repeat: 2027 stops the 2027 show but not the one in 2028.
    std::optional<int> lastShown;
    bool enabled;
    std::optional<int> year;
};

// A show is due only in the first local minute of New Year's Day, from 00:00:00 up to but not
// including 00:01:00. Tokyo is nine hours ahead of UTC, so 15:00:30 UTC on 5 February 2027 is
// 00:00:30 on the 6th there and qualifies, while 16:00:30 UTC is already an hour late.
class SeasonFireworkYear : public testing::TestWithParam<FireworkCase> {};

TEST_P(SeasonFireworkYear, DecidesTheMidnightShow)
{
    const auto& row = GetParam();
    EXPECT_EQ(Season::fireworkYear(row.at, row.zone, row.lastShown, row.enabled), row.year);
}

// Midnight of 2027-02-06 in Shanghai is 2027-02-05T16:00:00Z.
INSTANTIATE_TEST_SUITE_P(
    Instants, SeasonFireworkYear,
    testing::Values(
        FireworkCase{"atMidnight", utc(2027, 2, 5, 16), "Asia/Shanghai", 0, true, 2027},
        FireworkCase{"neverShown", utc(2027, 2, 5, 16), "Asia/Shanghai", std::nullopt, true, 2027},
        FireworkCase{"lastMomentOfTheMinute", utc(2027, 2, 5, 16, 0, 59, 900), "Asia/Shanghai", 0, true, 2027},
        FireworkCase{"aMinuteLate", utc(2027, 2, 5, 16, 1), "Asia/Shanghai", 0, true, std::nullopt},
        FireworkCase{"aSecondEarly", utc(2027, 2, 5, 15, 59, 59), "Asia/Shanghai", 0, true, std::nullopt},
        FireworkCase{"alreadyShown", utc(2027, 2, 5, 16), "Asia/Shanghai", 2027, true, std::nullopt},
        FireworkCase{"disabled", utc(2027, 2, 5, 16), "Asia/Shanghai", 0, false, std::nullopt},
        FireworkCase{"nextYearAfterAShow", utc(2028, 1, 25, 16), "Asia/Shanghai", 2027, true, 2028},
        FireworkCase{"aDayLate", utc(2027, 2, 6, 16), "Asia/Shanghai", 0, true, std::nullopt},
        FireworkCase{"outsideEverySeason", utc(2031, 1, 22, 16), "Asia/Shanghai", 0, true, std::nullopt},
        // The same instant in other zones: their midnight is elsewhere.
        FireworkCase{"tokyoSameInstant", utc(2027, 2, 5, 16, 0, 30), "Asia/Tokyo", 0, true, std::nullopt},
        FireworkCase{"tokyoAtItsMidnight", utc(2027, 2, 5, 15, 0, 30), "Asia/Tokyo", 0, true, 2027},
        FireworkCase{"newYorkSameInstant", utc(2027, 2, 5, 16, 0, 30), "America/New_York", 0, true, std::nullopt},
        FireworkCase{"newYorkAtItsMidnight", utc(2027, 2, 6, 5), "America/New_York", 0, true, 2027},
        // Summer time in February: midnight comes at the daylight-saving offset.
        FireworkCase{"sydneyAtSummerMidnight", utc(2027, 2, 5, 13), "Australia/Sydney", 0, true, 2027},
        FireworkCase{"sydneyAtStandardMidnight", utc(2027, 2, 5, 14), "Australia/Sydney", 0, true, std::nullopt},
        FireworkCase{"santiagoAtSummerMidnight", utc(2027, 2, 6, 3), "America/Santiago", 0, true, 2027},
        FireworkCase{"santiagoAtStandardMidnight", utc(2027, 2, 6, 4), "America/Santiago", 0, true, std::nullopt},
        FireworkCase{"lordHoweHalfHourSummerTime", utc(2028, 1, 25, 13), "Australia/Lord_Howe", 0, true, 2028},
        FireworkCase{"unknownZoneIsUtc", utc(2029, 2, 13, 0, 0, 10), "No/Such_Zone", 0, true, 2029}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumora
