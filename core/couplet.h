#pragma once

#include "core/geometry.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// The user's pair of lines, cleaned and non-empty. Text is UTF-8; invalid
// sequences are replaced with U+FFFD.
struct Couplet {
    std::string right;  // hung at the display's right-hand side
    std::string left;   // hung at the left-hand side

    static constexpr int maximum = 36;  // grapheme clusters kept per line
    // Unicode scalars kept of one grapheme cluster. The longest emoji sequences
    // have ten; a longer cluster is cut here and ends the line.
    static constexpr int longestCharacter = 32;
    // So a cleaned line never holds more bytes than this.
    static constexpr std::size_t maximumBytes = std::size_t{maximum} * longestCharacter * 4;

    // Controls (Cc, Cf) become spaces, the ends are trimmed, the first
    // `maximum` characters are kept.
    static std::string clean(std::string_view line);
    // The line as typed, cut after its first `maximum` characters as clean()
    // counts them; nothing else changes. What an editor lets the user type.
    static std::string cut(std::string_view line);
    // Nothing when either cleaned line is empty.
    static std::optional<Couplet> make(std::string_view right, std::string_view left);
    // Whether a line is set one upright character per cell (it holds an ideograph).
    static bool upright(std::string_view line);
    // The left and right scroll rectangles in a usable area, or none when it is too small.
    static std::vector<Rect> frames(Size in);

    friend bool operator==(const Couplet&, const Couplet&) = default;
};

// The user-perceived characters (extended grapheme clusters) of a UTF-8 text.
std::vector<std::string> graphemes(std::string_view text);

}  // namespace lumora
