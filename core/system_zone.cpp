#include "core/system_zone.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <ctime>
#include <memory>

namespace lumora {

std::string systemZone()
{
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    if (!zone || *zone == icu::TimeZone::getUnknown()) return "UTC";
    std::string result;
    zone->getID(id).toUTF8String(result);
    return result.empty() ? "UTC" : result;
}

void reloadSystemZone()
{
    tzset();
    // ICU keeps the zone it detected first; detect it again and make it the default.
    if (icu::TimeZone* detected = icu::TimeZone::detectHostTimeZone()) icu::TimeZone::adoptDefault(detected);
}

}  // namespace lumora
