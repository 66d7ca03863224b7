#pragma once

#include <array>
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// A dotted version number of one to three parts, such as "1.10" or "2.0.1".
// Versions compare by their numbers only: 1.2 == 1.2.0 == 01.2.
struct Version {
    std::string text;               // as written, for display
    std::array<long, 3> numbers{};  // padded with zeros to three

    // One to three pieces between dots, each one to six ASCII digits;
    // anything else ("v1.2", "1.2-beta", " 1", "1..2", "") is no version.
    static std::optional<Version> parse(std::string_view text);

    friend bool operator==(const Version& a, const Version& b) { return a.numbers == b.numbers; }
    friend auto operator<=>(const Version& a, const Version& b) { return a.numbers <=> b.numbers; }
};

// The version a build calls itself; "1.0.0" for one that was given none.
std::string_view versionOrDefault(std::string_view built);
// This build's version, such as "0.1.0".
std::string_view installedVersion();

}  // namespace lumora
