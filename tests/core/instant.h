#pragma once

#include "core/day.h"

#include <chrono>

namespace lumora::testing_support {

// An instant given in UTC: utc(2027, 2, 5, 16) is 2027-02-05T16:00:00Z.
inline Instant utc(int year, unsigned month, unsigned day, int hour = 0, int minute = 0, int second = 0,
                   int millisecond = 0)
{
    using namespace std::chrono;
    return sys_days{std::chrono::year{year} / month / day} + hours{hour} + minutes{minute} + seconds{second} +
           milliseconds{millisecond};
}

}  // namespace lumora::testing_support
