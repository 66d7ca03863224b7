// Version texts come from the update feed: any text.

#include "check.h"
#include "core/version.h"

#include <string>
#include <string_view>

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto version = Version::parse(text);
    if (!version) return 0;
    // Kept as written; one to three pieces of one to six ASCII digits.
    LUMORA_CHECK(version->text == text);
    LUMORA_CHECK(text.size() >= 1 && text.size() <= 20);
    for (const char c : text) LUMORA_CHECK((c >= '0' && c <= '9') || c == '.');
    for (const long n : version->numbers) LUMORA_CHECK(n >= 0 && n <= 999999);
    // Padding changes nothing: "1.2" equals "1.2.0".
    if (text.find('.') == std::string_view::npos) {
        const auto padded = Version::parse(std::string(text) + ".0");
        LUMORA_CHECK(padded && *padded == *version);
    }
    LUMORA_CHECK(!(*version < *version));
    return 0;
}
