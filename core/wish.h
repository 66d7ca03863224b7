#pragma once

#include "core/language.h"

#include <string_view>
#include <vector>

namespace lumora {

// One blessing in the three scripts. Wishes are rows of the constant table
// `all()`, so the views point into static storage.
struct Wish {
    std::string_view english;
    std::string_view simplified;
    std::string_view traditional;

    // traditional for traditional, simplified for simplified and english.
    std::string_view chinese(Language language) const;

    // The fixed table of 40 blessings; rounds shuffle it, so its order matters.
    static const std::vector<Wish>& all();

    friend bool operator==(const Wish&, const Wish&) = default;
};

}  // namespace lumora
