/*
 * Reads dotted text into three numbers that can be compared, and supplies the version a build
 * reports. The parser fills one slot per piece, so slots without a piece stay zero.
 */
#include "core/version.h"

#include <charconv>

namespace lumora {

std::optional<Version> Version::parse(std::string_view text)
{
    Version version{std::string(text), {}};
    std::size_t start = 0;
    for (std::size_t index = 0;; ++index) {
        if (index == version.numbers.size()) return std::nullopt;  // a fourth piece
        const std::size_t dot = text.find('.', start);
        const std::string_view piece = text.substr(start, dot == std::string_view::npos ? text.size() - start : dot - start);
        if (piece.empty() || piece.size() > 6) return std::nullopt;
        // Byte by byte: every byte of a non-ASCII character, such as the
        // Arabic-Indic digits, falls outside '0'…'9'.
        for (char c : piece) {
            if (c < '0' || c > '9') return std::nullopt;
        }
        // The result needs no check: at most six digits got here, so the value is 999999 or less.
        std::from_chars(piece.data(), piece.data() + piece.size(), version.numbers[index]);
        if (dot == std::string_view::npos) return version;
        // After a trailing dot, as in "2.0.", the next piece is empty and refused.
        start = dot + 1;
    }
}

std::string_view versionOrDefault(std::string_view built)
{
    return built.empty() ? std::string_view("1.0.0") : built;
}

std::string_view installedVersion()
{
    return versionOrDefault(LUMORA_VERSION);
}

}  // namespace lumora
