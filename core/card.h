#pragma once

#include "core/day.h"
#include "core/language.h"
#include "core/wish.h"

namespace lumora {

// The values of a fortune card.
struct Card {
    int caught = 0;
    int number = 0;
    Wish wish;
    Day day;
    Language language = Language::english;

    friend bool operator==(const Card&, const Card&) = default;
};

}  // namespace lumora
