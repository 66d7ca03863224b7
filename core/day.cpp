#include "core/day.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace lumora {

namespace {

// A pure Gregorian calendar (no Julian cutover) in `zone`; an identifier ICU
// does not know means UTC.
std::unique_ptr<icu::GregorianCalendar> calendar(std::string_view zone)
{
    // IANA identifiers are short; a longer text names no zone, and ICU takes
    // lengths as 32-bit integers.
    if (zone.size() > 256) zone = {};
    std::unique_ptr<icu::TimeZone> timeZone(icu::TimeZone::createTimeZone(
        icu::UnicodeString::fromUTF8(icu::StringPiece(zone.data(), static_cast<int32_t>(zone.size())))));
    if (!timeZone || *timeZone == icu::TimeZone::getUnknown()) {
        timeZone.reset(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
    }
    UErrorCode status = U_ZERO_ERROR;
    auto result = std::make_unique<icu::GregorianCalendar>(timeZone.release(), status);
    result->setGregorianChange(U_DATE_MIN, status);
    // A day whose midnight is skipped by daylight saving begins at the first
    // valid instant after the gap; a repeated midnight counts its first pass.
    result->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    result->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    return result;
}

}  // namespace

Day::Day(Instant instant, std::string_view zone)
{
    auto cal = calendar(zone);
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(instant.time_since_epoch());
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(static_cast<UDate>(ms.count()), status);
    const int32_t y = cal->get(UCAL_EXTENDED_YEAR, status);
    const int32_t m = cal->get(UCAL_MONTH, status);
    const int32_t d = cal->get(UCAL_DATE, status);
    // Every instant a time_point can hold lies well inside ICU's range.
    if (U_SUCCESS(status)) {
        year = y;
        month = m + 1;
        day = d;
    }
}

std::string Day::key() const
{
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
    return buffer;
}

Instant Day::midnight(std::string_view zone) const
{
    // Fields this far out would overflow ICU's 32-bit day arithmetic (and wrap to
    // a wrong instant); such a day lies far outside the time_point's range anyway.
    const double approximateDays = (year - 1970.0) * 365.2425 + (month - 1.0) * 30.436875 + (day - 1.0);
    const bool absurd = std::abs(static_cast<double>(year)) > 1e6 || std::abs(static_cast<double>(month)) > 1e7 ||
                        std::abs(static_cast<double>(day)) > 1e8;
    if (absurd || std::abs(approximateDays) > 200000) return approximateDays < 0 ? Instant::min() : Instant::max();

    auto cal = calendar(zone);
    cal->clear();
    cal->set(UCAL_EXTENDED_YEAR, year);
    cal->set(UCAL_MONTH, month - 1);
    cal->set(UCAL_DATE, day);
    UErrorCode status = U_ZERO_ERROR;
    const UDate ms = cal->getTime(status);
    if (U_FAILURE(status) || std::isnan(ms)) return year < 1970 ? Instant::min() : Instant::max();
    // Days outside the time_point's range (about 1678 to 2261) pin to its ends.
    using std::chrono::milliseconds;
    constexpr auto first = std::chrono::ceil<milliseconds>(Instant::min().time_since_epoch()).count();
    constexpr auto last = std::chrono::floor<milliseconds>(Instant::max().time_since_epoch()).count();
    if (ms < static_cast<double>(first)) return Instant::min();
    if (ms > static_cast<double>(last)) return Instant::max();
    // In whole numbers: through a double, nanoseconds this far from 1970 lose
    // their last bits and a midnight could fall a moment into the day before.
    return Instant(milliseconds(std::llround(ms)));
}

}  // namespace lumora
