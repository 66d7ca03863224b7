#pragma once

#include "core/day.h"

namespace lumora {

// The one clock every calendar decision reads: the real instant plus a fixed offset.
class FestivalClock {
public:
    explicit FestivalClock(double offset = 0) : offset_(offset) {}

    Instant read(Instant now) const;
    double offset() const { return offset_; }

private:
    double offset_;  // seconds
};

}  // namespace lumora
