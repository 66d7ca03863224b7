#pragma once

#include <string>

namespace lumora {

// The machine's current time zone as an IANA identifier ("Europe/Berlin"),
// as ICU last detected it; "UTC" when it cannot tell.
std::string systemZone();

// Detects the zone afresh (TZ, /etc/localtime) for ICU and for the C
// library's local time (tzset), after the system reported a change. A
// process that never calls it keeps the zone it started with.
void reloadSystemZone();

}  // namespace lumora
