/*
 * Pins down a calendar day: its padded text key, its ordering, the day on which an instant falls
 * in a named zone, and the instant at which a day begins there. The last two are checked against
 * each other, because converting a day's midnight back in the same zone must give that day, and a
 * millisecond earlier must give a smaller one. That round trip holds only inside the range of
 * Instant; beyond it midnight() pins to an end. Expected instants come from utc(), so the results
 * do not depend on the machine's own zone.
 */
#include "core/day.h"

#include "instant.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace lumora {
namespace {

using testing_support::utc;

struct KeyCase {
    const char* name;
    Day day;
    const char* key;
};

class DayKey : public testing::TestWithParam<KeyCase> {};

// The year is padded to at least four digits and the month and day to two, so year 5 gives
// 0005-03-09. A longer year is not cut: 12345 keeps its five digits.
TEST_P(DayKey, IsPadded)
{
    EXPECT_EQ(GetParam().day.key(), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(Days, DayKey,
                         testing::Values(KeyCase{"newYear", Day(2027, 2, 6), "2027-02-06"},
                                         KeyCase{"december", Day(2026, 12, 31), "2026-12-31"},
                                         KeyCase{"yearBelowAThousand", Day(999, 1, 1), "0999-01-01"},
                                         KeyCase{"yearFive", Day(5, 3, 9), "0005-03-09"},
                                         KeyCase{"fiveDigitYear", Day(12345, 10, 10), "12345-10-10"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first two pairs have larger lower fields on the smaller side: 31 December 2026 comes before
// 1 January 2027 although 12 > 1 and 31 > 1. A comparison that started from the day or month would
// fail here.
TEST(Day, OrdersByYearThenMonthThenDay)
{
    EXPECT_LT(Day(2026, 12, 31), Day(2027, 1, 1));
    EXPECT_LT(Day(2027, 1, 31), Day(2027, 2, 1));
    EXPECT_LT(Day(2027, 2, 5), Day(2027, 2, 6));
    EXPECT_EQ(Day(2027, 2, 6), Day(2027, 2, 6));
    EXPECT_GE(Day(2027, 2, 6), Day(2027, 2, 6));
}

struct InstantCase {
    const char* name;
    Instant instant;
    const char* zone;
    Day day;
};

// Serves the table below only. The plain TEST with the same suite name does not use this fixture.
class DayOfInstant : public testing::TestWithParam<InstantCase> {};

TEST_P(DayOfInstant, FollowsTheZone)
{
    EXPECT_EQ(Day(GetParam().instant, GetParam().zone), GetParam().day);
}

// The rows sit on or near a change of date. Kiritimati is 14 hours ahead, so 10:00 UTC on the 5th
// is exactly 00:00 on the 6th; Pago Pago is 11 behind, so 10:00 on the 6th is still 23:00 on the
// 5th. The row one millisecond before 1970 needs rounding down: rounding toward zero would give 1
// January 1970.
INSTANTIATE_TEST_SUITE_P(
    Zones, DayOfInstant,
    testing::Values(InstantCase{"shanghaiAfterMidnight", utc(2027, 2, 5, 16, 30), "Asia/Shanghai", Day(2027, 2, 6)},
                    InstantCase{"newYorkSameInstant", utc(2027, 2, 5, 16, 30), "America/New_York", Day(2027, 2, 5)},
                    InstantCase{"utc", utc(2027, 2, 5, 16, 30), "UTC", Day(2027, 2, 5)},
                    InstantCase{"kiritimati", utc(2027, 2, 5, 10), "Pacific/Kiritimati", Day(2027, 2, 6)},
                    InstantCase{"pagoPago", utc(2027, 2, 6, 10), "Pacific/Pago_Pago", Day(2027, 2, 5)},
                    InstantCase{"sydneyInSummerTime", utc(2027, 2, 5, 13), "Australia/Sydney", Day(2027, 2, 6)},
                    InstantCase{"sydneyJustBefore", utc(2027, 2, 5, 12, 59, 59, 999), "Australia/Sydney",
                                Day(2027, 2, 5)},
                    InstantCase{"unknownZoneIsUtc", utc(2027, 2, 5, 23, 59, 59), "Mars/Olympus_Mons", Day(2027, 2, 5)},
                    InstantCase{"emptyZoneIsUtc", utc(2027, 2, 6), "", Day(2027, 2, 6)},
                    InstantCase{"notUtf8ZoneIsUtc", utc(2027, 2, 5, 20), "Asia/\xff\xfe", Day(2027, 2, 5)},
                    InstantCase{"beforeTheEpoch", utc(1969, 12, 31, 23, 59, 59, 999), "UTC", Day(1969, 12, 31)},
                    InstantCase{"leapDay", utc(2028, 2, 29, 12), "Europe/Berlin", Day(2028, 2, 29)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DayOfInstant, ZonesThatNameNoZoneAreUtc)
{
    const Instant evening = utc(2027, 2, 5, 20);  // already 6 February in Shanghai
    using namespace std::string_literals;
    // The s suffix keeps the NUL inside the string. Code that handed the name on as a C string
    // would stop there, find Shanghai and answer the 6th.
    EXPECT_EQ(Day(evening, "Asia/Shanghai\0"s), Day(2027, 2, 5));
    EXPECT_EQ(Day(evening, "Asia/Shanghai" + std::string(1 << 20, ' ')), Day(2027, 2, 5));
    EXPECT_EQ(Day(2027, 2, 6).midnight(std::string(1 << 20, 'x')), utc(2027, 2, 6));
}

struct MidnightCase {
    const char* name;
    Day day;
    const char* zone;
    Instant midnight;
};

class DayMidnight : public testing::TestWithParam<MidnightCase> {};

TEST_P(DayMidnight, BeginsTheDayInTheZone)
{
    const auto& row = GetParam();
    // One result feeds three checks: the exact instant, the way back to the day, and the moment
    // before it.
    const Instant midnight = row.day.midnight(row.zone);
    EXPECT_EQ(midnight, row.midnight);
    // Converted back with the same zone it is the same day, and a moment earlier the day before.
    EXPECT_EQ(Day(midnight, row.zone), row.day);
    // This catches a midnight that is too late. On Havana's repeated midnight the second 00:00
    // also converts back to 7 November, but so does the millisecond before it, 00:59:59.999.
    EXPECT_LT(Day(midnight - std::chrono::milliseconds(1), row.zone), row.day);
}

INSTANTIATE_TEST_SUITE_P(
    Zones, DayMidnight,
    testing::Values(MidnightCase{"shanghai", Day(2027, 2, 6), "Asia/Shanghai", utc(2027, 2, 5, 16)},
                    MidnightCase{"newYork", Day(2027, 2, 6), "America/New_York", utc(2027, 2, 6, 5)},
                    MidnightCase{"newYorkSummer", Day(2027, 7, 1), "America/New_York", utc(2027, 7, 1, 4)},
                    MidnightCase{"sydneySummerTime", Day(2027, 2, 6), "Australia/Sydney", utc(2027, 2, 5, 13)},
                    MidnightCase{"lordHoweHalfHour", Day(2027, 7, 1), "Australia/Lord_Howe", utc(2027, 6, 30, 13, 30)},
                    MidnightCase{"unknownZoneIsUtc", Day(2027, 2, 6), "Nowhere/Special", utc(2027, 2, 6)},
                    // Havana springs forward at midnight: 00:00 never happens, the day begins at 01:00.
                    MidnightCase{"skippedMidnight", Day(2027, 3, 14), "America/Havana", utc(2027, 3, 14, 5)},
                    // Havana falls back at 01:00 to 00:00: the day begins at the first midnight.
                    MidnightCase{"repeatedMidnight", Day(2027, 11, 7), "America/Havana", utc(2027, 11, 7, 4)},
                    // Local mean time, 8:05:43 ahead of UTC, far enough from 1970 that
                    // nanoseconds no longer fit a double's digits.
                    MidnightCase{"shanghaiLocalMeanTime", Day(1717, 12, 1), "Asia/Shanghai",
                                 utc(1717, 11, 30, 15, 54, 17)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DayMidnight, DaysAcrossAChangeOfClocksAreShortOrLong)
{
    using std::chrono::hours;
    // The 14th begins at 05:00 UTC, five hours behind, and the 15th at 04:00 UTC, four hours
    // behind, which leaves 23 hours.
    EXPECT_EQ(Day(2027, 3, 15).midnight("America/Havana") - Day(2027, 3, 14).midnight("America/Havana"), hours(23));
    // The other way round: from 04:00 UTC on the 7th to 05:00 UTC on the 8th.
    EXPECT_EQ(Day(2027, 11, 8).midnight("America/Havana") - Day(2027, 11, 7).midnight("America/Havana"), hours(25));
    // Berlin does not change its clocks on that date, so the day keeps its 24 hours.
    EXPECT_EQ(Day(2027, 3, 15).midnight("Europe/Berlin") - Day(2027, 3, 14).midnight("Europe/Berlin"), hours(24));
}

TEST(DayMidnight, EveryMonthOfTheInstantRangeBeginsOnItsFirstDay)
{
    // Shanghai's clocks ran on local mean time, seconds off the whole hour, until 1901.
    for (const char* zone : {"Asia/Shanghai", "UTC"}) {
        // 1678 and 2261 are the first and last years that lie wholly inside the range, so no
        // midnight here is pinned and the round trip must hold.
        for (int year = 1678; year <= 2261; ++year) {
            for (int month = 1; month <= 12; ++month) {
                const Day first(year, month, 1);
                const Instant midnight = first.midnight(zone);
                // ASSERT ends the test at the first bad month; with EXPECT one mistake could print
                // thousands of failures.
                ASSERT_EQ(Day(midnight, zone), first) << first.key() << " " << zone;
                ASSERT_LT(Day(midnight - std::chrono::milliseconds(1), zone), first) << first.key() << " " << zone;
            }
        }
    }
}

TEST(DayMidnight, DaysOutsideTheInstantRangePinToItsEnds)
{
    // The first and last days that begin inside the range, to the millisecond.
    EXPECT_EQ(Day(1677, 9, 22).midnight("UTC"), utc(1677, 9, 22));
    EXPECT_EQ(Day(2262, 4, 11).midnight("UTC"), utc(2262, 4, 11));
    // The range ends during 11 April 2262, so that day still has a real midnight and the 12th is
    // the first that does not.
    EXPECT_EQ(Day(2262, 4, 12).midnight("UTC"), Instant::max());
    EXPECT_EQ(Day(100, 1, 1).midnight("UTC"), Instant::min());
    EXPECT_EQ(Day(3000, 1, 1).midnight("UTC"), Instant::max());
    EXPECT_EQ(Day(1970, 1, 1).midnight("UTC"), Instant{});
}

struct FarDayCase {
    const char* name;
    Day day;
    bool late;  // pins to Instant::max(), else Instant::min()
};

class DayMidnightFarOut : public testing::TestWithParam<FarDayCase> {};

// The fields reach the limits of int, so counting days must not overflow on the way to the pin: a
// year of INT_MAX is about 7.8e11 days, far more than 32 bits hold.
TEST_P(DayMidnightFarOut, PinsToTheNearerEnd)
{
    const auto& row = GetParam();
    for (const char* zone : {"UTC", "Asia/Shanghai"}) {
        EXPECT_EQ(row.day.midnight(zone), row.late ? Instant::max() : Instant::min()) << zone;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, DayMidnightFarOut,
    testing::Values(FarDayCase{"yearHundredMillion", Day(100000000, 1, 1), true},
                    FarDayCase{"largestYear", Day(INT_MAX, 1, 1), true},
                    FarDayCase{"smallestYear", Day(INT_MIN, 1, 1), false},
                    FarDayCase{"largestMonth", Day(2027, INT_MAX, 1), true},
                    FarDayCase{"smallestMonth", Day(2027, INT_MIN, 1), false},
                    FarDayCase{"largestDay", Day(2027, 1, INT_MAX), true},
                    FarDayCase{"smallestDay", Day(2027, 1, INT_MIN), false},
                    // The last instant is 2262-04-11 23:47 UTC, already 12 April in Shanghai.
                    FarDayCase{"afterTheLastInstant", Day(2262, 4, 13), true},
                    FarDayCase{"beforeTheFirstInstant", Day(1677, 9, 21), false}),
    [](const auto& info) { return std::string(info.param.name); });

// 2027 is not a leap year, so 29 February is one day past the month's end and lands on 1 March,
// and month 13 carries into January 2028.
TEST(DayMidnight, OutOfRangeFieldsRollOver)
{
    // Construction does not validate; the calendar counts on from the month's end.
    EXPECT_EQ(Day(2027, 2, 29).midnight("UTC"), utc(2027, 3, 1));
    EXPECT_EQ(Day(2027, 13, 1).midnight("UTC"), utc(2028, 1, 1));
}

}  // namespace
}  // namespace lumora
