/*
 * Maps language identifiers to the three languages and back, and settles which Chinese script a
 * card uses. Environment values are first reduced to a list of identifiers; each is rewritten as a
 * language tag, parsed by ICU and judged by its language, then by its script. What cannot be
 * parsed or matched ends in a default, so these lookups report no errors, except that an unknown
 * stored form gives no value.
 */
#include "core/language.h"

#include <unicode/locid.h>

#include <algorithm>

namespace lumora {

namespace {

// Taking string_views makes text resolve to its template instead of the const char* overload. The
// result is returned by value because the template hands back a reference to one of these
// parameters, which end with the call.
std::string_view pick(Language language, std::string_view english, std::string_view simplified,
                      std::string_view traditional)
{
    return text(language, english, simplified, traditional);
}

}  // namespace

std::string_view rawValue(Language language)
{
    return pick(language, "en", "zh-Hans", "zh-Hant");
}

std::optional<Language> languageFromRaw(std::string_view raw)
{
    // Searching through rawValue keeps the two directions in step; "zh-hans" matches nothing.
    for (Language language : allLanguages()) {
        if (rawValue(language) == raw) return language;
    }
    return std::nullopt;
}

std::string_view name(Language language)
{
    return pick(language, "English", "简体中文", "繁體中文");
}

const std::array<Language, 3>& allLanguages()
{
    static constexpr std::array<Language, 3> all{Language::english, Language::simplified, Language::traditional};
    return all;
}

namespace {

// Linux lists languages in the POSIX form ("zh_TW.UTF-8", "sr_RS@latin"); read
// those as the language tag they name.
std::string languageTag(std::string_view identifier)
{
    // Without a dot or at sign the whole text is kept; "zh_TW.UTF-8" becomes "zh-TW", and a
    // modifier such as "@latin" is lost.
    identifier = identifier.substr(0, identifier.find_first_of(".@"));
    std::string tag(identifier);
    std::replace(tag.begin(), tag.end(), '_', '-');
    return tag;
}

}  // namespace

Language preferred(std::optional<std::string_view> identifier)
{
    if (!identifier) return Language::english;
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(languageTag(*identifier), status);
    if (U_FAILURE(status) || locale.isBogus()) return Language::english;
    if (std::string_view(locale.getLanguage()) != "zh") return Language::english;

    std::string_view script = locale.getScript();
    // Declared out here because script may come to point into its buffer and is still read after
    // the block. If the lookup fails, script stays empty and the answer is simplified.
    icu::Locale likely = locale;
    if (script.empty()) {
        // zh-TW, zh-HK: the region decides the script, as CLDR's likely subtags say.
        UErrorCode likelyStatus = U_ZERO_ERROR;
        likely.addLikelySubtags(likelyStatus);
        if (U_SUCCESS(likelyStatus)) script = likely.getScript();
    }
    return script == "Hant" ? Language::traditional : Language::simplified;
}

std::vector<std::string> gettextLanguages(std::string_view lcAll, std::string_view lcMessages, std::string_view lang,
                                          std::string_view languageList)
{
    const std::string_view locale = !lcAll.empty() ? lcAll : !lcMessages.empty() ? lcMessages : lang;
    // The encoding is cut off first, so "C.UTF-8" counts as the C locale too.
    const std::string_view base = locale.substr(0, locale.find_first_of(".@"));
    if (base.empty() || base == "C" || base == "POSIX") return {};
    std::vector<std::string> languages;
    while (!languageList.empty()) {
        const size_t colon = languageList.find(':');
        const std::string_view entry = languageList.substr(0, colon);
        if (!entry.empty()) languages.emplace_back(entry);
        languageList = colon == std::string_view::npos ? std::string_view() : languageList.substr(colon + 1);
    }
    // A list that is empty or holds nothing but colons leaves the locale to speak for itself.
    if (languages.empty()) languages.emplace_back(locale);
    return languages;
}

Language firstSpoken(const std::vector<std::string>& languages)
{
    for (const std::string& identifier : languages) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale locale = icu::Locale::forLanguageTag(languageTag(identifier), status);
        if (U_FAILURE(status) || locale.isBogus()) continue;
        const std::string_view code = locale.getLanguage();
        if (code == "en") return Language::english;
        // Chinese goes back through preferred for its script: {"fr", "zh_TW"} skips French and
        // gives traditional.
        if (code == "zh") return preferred(identifier);
    }
    return Language::english;
}

Language cardChinese(Language language, std::optional<std::string_view> region,
                     const std::vector<std::string>& preferredLanguages)
{
    if (language != Language::english) return language;
    if (region) {
        std::string upper(*region);
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : char(c); });
        if (upper == "TW" || upper == "HK" || upper == "MO") return Language::traditional;
    }
    // A region such as CN does not settle it; one traditional entry anywhere in the list does,
    // even after a simplified one.
    for (const std::string& identifier : preferredLanguages) {
        if (preferred(identifier) == Language::traditional) return Language::traditional;
    }
    return Language::simplified;
}

}  // namespace lumora
