#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// The three languages every text exists in; the order is the order of every
// three-way text and of the settings picker.
enum class Language { english, simplified, traditional };

// "en", "zh-Hans", "zh-Hant": the stored form.
std::string_view rawValue(Language language);
// Exact, case-sensitive; anything else is no language (callers fall back to english).
std::optional<Language> languageFromRaw(std::string_view raw);
// "English", "简体中文", "繁體中文".
std::string_view name(Language language);
const std::array<Language, 3>& allLanguages();

// Picks one of three versions of a text, written side by side at the place of use:
//   text(language, "Done", "完成", "完成")
template <typename T>
const T& text(Language language, const T& english, const T& simplified, const T& traditional)
{
    switch (language) {
    case Language::simplified: return simplified;
    case Language::traditional: return traditional;
    case Language::english: break;
    }
    return english;
}
inline const char* text(Language language, const char* english, const char* simplified, const char* traditional)
{
    return text<const char*>(language, english, simplified, traditional);
}

// The language for a BCP 47 identifier such as "zh-Hant-TW" or "en-US".
// Tags without a script infer it from the region (zh-TW → traditional).
Language preferred(std::optional<std::string_view> identifier);

// The Chinese script in which a card in `language` prints its blessing.
Language cardChinese(Language language, std::optional<std::string_view> region,
                     const std::vector<std::string>& preferredLanguages);

}  // namespace lumora
