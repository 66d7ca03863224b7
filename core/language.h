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

// The user's languages by gettext's rule, as written ("zh_CN.UTF-8"):
// LANGUAGE, a colon-separated list, counts only when the messages locale
// (LC_ALL, else LC_MESSAGES, else LANG) is set and is not C or POSIX;
// otherwise that locale alone. Empty in the C locale.
//     gettextLanguages("", "", "C", "zh_CN")        → {}
//     gettextLanguages("", "", "en_US.UTF-8", "fr:zh_CN") → {"fr", "zh_CN"}
std::vector<std::string> gettextLanguages(std::string_view lcAll, std::string_view lcMessages, std::string_view lang,
                                          std::string_view languageList);
// The first of `languages` that Lumora speaks (English or Chinese), as
// gettext takes the first language it has a translation for; english when
// none is.
Language firstSpoken(const std::vector<std::string>& languages);

// The Chinese script in which a card in `language` prints its blessing.
Language cardChinese(Language language, std::optional<std::string_view> region,
                     const std::vector<std::string>& preferredLanguages);

}  // namespace lumora
