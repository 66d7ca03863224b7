// Couplet lines come from the options record and the command line: any bytes.

#include "check.h"
#include "core/couplet.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cmath>
#include <string>

namespace {

using namespace lumora;

// Line feed to carriage return and U+0085 are control characters by category, so the separator
// types below would miss them.
bool isBlank(UChar32 c)
{
    if ((c >= 0x0A && c <= 0x0D) || c == 0x85) return true;
    const auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

void checkClean(const std::string& line)
{
    const std::string cleaned = Couplet::clean(line);
    // Cleaning a clean line again must change nothing.
    LUMORA_CHECK(Couplet::clean(cleaned) == cleaned);
    LUMORA_CHECK(cleaned.size() <= Couplet::maximumBytes);
    const std::vector<std::string> characters = graphemes(cleaned);
    LUMORA_CHECK(characters.size() <= std::size_t(Couplet::maximum));

    // Valid UTF-8 without Cc controls, not starting or ending in a blank.
    const auto* bytes = reinterpret_cast<const uint8_t*>(cleaned.data());
    const int32_t length = static_cast<int32_t>(cleaned.size());
    int32_t i = 0;
    // -1 stands for no character yet. It survives the loop only when the line is empty, which then
    // skips the blank checks.
    UChar32 first = -1;
    UChar32 last = -1;
    while (i < length) {
        UChar32 c;
        // Moves i past the character and sets c negative for an ill-formed sequence, so the next
        // check is the test for valid UTF-8.
        U8_NEXT(bytes, i, length, c);
        LUMORA_CHECK(c >= 0);
        LUMORA_CHECK(u_charType(c) != U_CONTROL_CHAR);
        if (first < 0) first = c;
        last = c;
    }
    if (first >= 0) {
        LUMORA_CHECK(!isBlank(first));
        LUMORA_CHECK(!isBlank(last));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const double width = input.ConsumeFloatingPoint<double>();
    const double height = input.ConsumeFloatingPoint<double>();
    const std::string right = input.ConsumeRandomLengthString();
    const std::string left = input.ConsumeRemainingBytesAsString();
    checkClean(right);
    checkClean(left);

    const auto couplet = Couplet::make(right, left);
    LUMORA_CHECK(couplet.has_value() == (!Couplet::clean(right).empty() && !Couplet::clean(left).empty()));
    if (couplet) {
        LUMORA_CHECK(couplet->right == Couplet::clean(right));
        LUMORA_CHECK(couplet->left == Couplet::clean(left));
    }

    // Valid text splits into characters that join up to it again.
    std::string joined;
    for (const std::string& character : graphemes(right)) joined += character;
    std::string valid;  // the text as the splitter reads it, ill-formed bytes replaced
    {
        const auto* bytes = reinterpret_cast<const uint8_t*>(right.data());
        const int32_t length = static_cast<int32_t>(right.size());
        for (int32_t i = 0; i < length;) {
            UChar32 c;
            U8_NEXT_OR_FFFD(bytes, i, length, c);
            char buffer[4];
            int32_t n = 0;
            U8_APPEND_UNSAFE(buffer, n, c);
            valid.append(buffer, static_cast<size_t>(n));
        }
    }
    LUMORA_CHECK(joined == valid);

    // What an editor keeps: the start of the text as read, bounded, and
    // final (cutting again changes nothing).
    const std::string cut = Couplet::cut(right);
    LUMORA_CHECK(valid.compare(0, cut.size(), cut) == 0);
    LUMORA_CHECK(cut.size() <= Couplet::maximumBytes);
    LUMORA_CHECK(Couplet::cut(cut) == cut);

    // The scrolls for any area: none, or two inside it with no NaN.
    const std::vector<Rect> frames = Couplet::frames({width, height});
    LUMORA_CHECK(frames.empty() || frames.size() == 2);
    for (const Rect& r : frames) {
        LUMORA_CHECK(!std::isnan(r.x) && !std::isnan(r.y) && !std::isnan(r.width) && !std::isnan(r.height));
        LUMORA_CHECK(r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0);
        LUMORA_CHECK(r.maxX() <= width && r.maxY() <= height);
    }
    return 0;
}
