// Language tags come from the system's locale, the options record and the
// command line: any text.

#include "check.h"
#include "core/language.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string region = input.ConsumeRandomLengthString(8);
    const std::string tag = input.ConsumeRandomLengthString();

    // The stored form reads back exactly, and nothing else reads as a language.
    if (const auto language = languageFromRaw(tag)) LUMORA_CHECK(rawValue(*language) == tag);

    const Language chosen = preferred(tag);
    LUMORA_CHECK(chosen == preferred(tag));  // no hidden state
    LUMORA_CHECK(chosen == Language::english || chosen == Language::simplified || chosen == Language::traditional);
    // A tag is read up to its POSIX encoding or modifier ("zh_TW.UTF-8").
    LUMORA_CHECK(preferred(tag + ".UTF-8") == chosen || tag.find_first_of(".@") != std::string::npos);

    std::vector<std::string> languages;
    while (input.remaining_bytes() > 0) languages.push_back(input.ConsumeRandomLengthString(32));
    for (const Language language : allLanguages()) {
        const Language script = cardChinese(language, region, languages);
        LUMORA_CHECK(script == Language::simplified || script == Language::traditional);
        if (language != Language::english) LUMORA_CHECK(script == language);
    }
    return 0;
}
