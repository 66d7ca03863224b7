/*
 * Checks how one of three languages, English, Simplified or Traditional Chinese, is chosen and
 * named. Stored raw values are matched exactly, while preferred() reads language tags and POSIX
 * locale names loosely and falls back to English. cardChinese() chooses a Chinese script even when
 * the language is English, from the region and the preferred languages. For the environment,
 * gettextLanguages() first turns the locale variables into an ordered list and firstSpoken() then
 * picks from it.
 */
#include "core/language.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace lumora {
namespace {

TEST(Language, RawValuesAndNames)
{
    EXPECT_EQ(rawValue(Language::english), "en");
    EXPECT_EQ(rawValue(Language::simplified), "zh-Hans");
    EXPECT_EQ(rawValue(Language::traditional), "zh-Hant");
    EXPECT_EQ(name(Language::english), "English");
    EXPECT_EQ(name(Language::simplified), "简体中文");
    EXPECT_EQ(name(Language::traditional), "繁體中文");
    // The extra parentheses keep the macro from splitting its argument at the commas inside the
    // braces.
    EXPECT_EQ(allLanguages(), (std::array{Language::english, Language::simplified, Language::traditional}));
}

// The raw value must survive a round trip, and near misses give nothing: wrong case, a trailing
// space or an added region. preferred() is the lenient reader and accepts tags such as zh-Hant-HK.
TEST(Language, FromRawIsExactAndCaseSensitive)
{
    for (Language language : allLanguages()) EXPECT_EQ(languageFromRaw(rawValue(language)), language);
    for (const char* raw : {"zh-hans", "zh", "EN", "", "zh-Hant-TW", "en "}) {
        EXPECT_EQ(languageFromRaw(raw), std::nullopt) << raw;
    }
}

// The two Chinese texts differ on purpose of the check: with equal strings, swapping the scripts
// would go unnoticed.
TEST(Language, TextPicksTheVersionOfTheLanguage)
{
    EXPECT_STREQ(text(Language::english, "Done", "完成", "完成了"), "Done");
    EXPECT_STREQ(text(Language::simplified, "Done", "完成", "完成了"), "完成");
    EXPECT_STREQ(text(Language::traditional, "Done", "完成", "完成了"), "完成了");
}

struct PreferredCase {
    const char* name;
    // Held as a std::string so that a NUL or bytes that are not UTF-8 reach the call intact. No
    // value and an empty one are separate inputs, though both give English.
    std::optional<std::string> identifier;
    Language expected;
};

class Preferred : public testing::TestWithParam<PreferredCase> {};

TEST_P(Preferred, ChoosesTheLanguage)
{
    const auto& row = GetParam();
    // The view points into the row's string, which the test parameter keeps alive for the whole
    // call.
    const std::optional<std::string_view> identifier =
        row.identifier ? std::optional<std::string_view>(*row.identifier) : std::nullopt;
    EXPECT_EQ(preferred(identifier), row.expected);
}

// A tag is judged as a whole: zh-TW-!! gives English although its start names Traditional. The
// same goes for the NUL row, where reading only up to the NUL would leave zh and give Simplified.
INSTANTIATE_TEST_SUITE_P(
    Tags, Preferred,
    testing::Values(PreferredCase{"none", std::nullopt, Language::english},
                    PreferredCase{"empty", "", Language::english},
                    PreferredCase{"enGB", "en-GB", Language::english},
                    PreferredCase{"enUS", "en-US", Language::english},
                    PreferredCase{"ja", "ja", Language::english},
                    PreferredCase{"zh", "zh", Language::simplified},
                    PreferredCase{"zhHans", "zh-Hans", Language::simplified},
                    PreferredCase{"zhHansCN", "zh-Hans-CN", Language::simplified},
                    PreferredCase{"zhHant", "zh-Hant", Language::traditional},
                    PreferredCase{"zhHantHK", "zh-Hant-HK", Language::traditional},
                    PreferredCase{"zhHantInLowerCase", "zh-hant-tw", Language::traditional},
                    // Without a script the region decides, as CLDR's likely subtags say.
                    PreferredCase{"zhTW", "zh-TW", Language::traditional},
                    PreferredCase{"zhHK", "zh-HK", Language::traditional},
                    PreferredCase{"zhMO", "zh-MO", Language::traditional},
                    PreferredCase{"zhCN", "zh-CN", Language::simplified},
                    PreferredCase{"zhSG", "zh-SG", Language::simplified},
                    // An explicit script wins over the region.
                    PreferredCase{"zhHansTW", "zh-Hans-TW", Language::simplified},
                    PreferredCase{"zhLatn", "zh-Latn", Language::simplified},
                    // Only the language code zh counts.
                    PreferredCase{"cantonese", "yue-Hant", Language::english},
                    PreferredCase{"undTW", "und-TW", Language::english},
                    // The POSIX names Linux lists.
                    PreferredCase{"posixTW", "zh_TW.UTF-8", Language::traditional},
                    PreferredCase{"posixCN", "zh_CN", Language::simplified},
                    PreferredCase{"posixC", "C", Language::english},
                    PreferredCase{"malformed", "zh-TW-!!", Language::english},
                    PreferredCase{"leadingDash", "-zh", Language::english},
                    PreferredCase{"notUtf8", "zh-\xff\xfe", Language::english},
                    PreferredCase{"embeddedNul", std::string("zh\0-Hant", 8), Language::english}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Language, HugeTagsGiveEnglish)
{
    const std::string huge(100 * 1024, 'a');
    EXPECT_EQ(preferred(huge), Language::english);
    // A good beginning does not rescue the tag, since a subtag may have at most eight characters.
    EXPECT_EQ(preferred("zh-Hant-" + huge), Language::english);

    // Well-formed all the way: a private-use tail of 100 KB.
    std::string privateUse = "zh-Hant-x";
    while (privateUse.size() < 100 * 1024) privateUse += "-abcdefgh";
    // Length alone is no reason to refuse a tag. Each added subtag has exactly eight characters,
    // so the tag stays valid and its script still counts.
    EXPECT_EQ(preferred(privateUse), Language::traditional);
}

struct CardChineseCase {
    const char* name;
    Language language;
    std::optional<std::string> region;
    std::vector<std::string> preferredLanguages;
    Language expected;
};

// Simplified and Traditional are returned as they are, whatever the region;
// simplifiedStaysInTaiwan shows it. For English, a region of TW, HK or MO in either case gives
// Traditional, and so does a Traditional entry anywhere in the list, even after zh-Hans. Otherwise
// the result is Simplified.
class CardChinese : public testing::TestWithParam<CardChineseCase> {};

TEST_P(CardChinese, ChoosesTheScript)
{
    const auto& row = GetParam();
    const std::optional<std::string_view> region =
        row.region ? std::optional<std::string_view>(*row.region) : std::nullopt;
    EXPECT_EQ(cardChinese(row.language, region, row.preferredLanguages), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CardChinese,
    testing::Values(
        CardChineseCase{"simplifiedStaysInTaiwan", Language::simplified, "TW", {"zh-Hant"}, Language::simplified},
        CardChineseCase{"traditionalStays", Language::traditional, std::nullopt, {}, Language::traditional},
        CardChineseCase{"englishInHongKongLowerCase", Language::english, "hk", {}, Language::traditional},
        CardChineseCase{"englishInMacau", Language::english, "MO", {"en"}, Language::traditional},
        CardChineseCase{"englishInTaiwan", Language::english, "TW", {}, Language::traditional},
        CardChineseCase{"englishNowhere", Language::english, std::nullopt, {}, Language::simplified},
        CardChineseCase{"englishInChina", Language::english, "CN", {"en-US"}, Language::simplified},
        CardChineseCase{"laterEntryCounts", Language::english, std::nullopt, {"en-US", "zh-Hant-TW"},
                        Language::traditional},
        CardChineseCase{"simplifiedEntryFirst", Language::english, "US", {"zh-Hans", "zh-TW"},
                        Language::traditional},
        CardChineseCase{"emptyRegion", Language::english, "", {"ja", ""}, Language::simplified}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumora

namespace lumora {
namespace {

// gettext's rule, as users know it from every other program: LANGUAGE
// only outside the C locale, and its first language that has a translation.
TEST(Language, TheEnvironmentDecidesAsGettextDoes)
{
    // An empty string stands for a variable that is not set. The first three fields are in order
    // of precedence, and language is the colon-separated list that can override them.
    struct Row {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* language;
        Language spoken;
    };
    const Row rows[] = {
        {"", "", "C", "zh_CN", Language::english},             // C ignores LANGUAGE
        {"", "", "C.UTF-8", "zh_TW", Language::english},       // so does C.UTF-8
        {"", "", "POSIX", "zh_CN", Language::english},
        {"", "", "", "zh_CN", Language::english},              // no locale at all is C
        {"C", "", "zh_CN.UTF-8", "", Language::english},       // LC_ALL wins over LANG
        {"", "zh_TW.UTF-8", "en_US.UTF-8", "", Language::traditional},
        {"", "", "en_US.UTF-8", "fr:zh_CN", Language::simplified},  // no French: the next
        {"", "", "en_US.UTF-8", "fr:de", Language::english},
        {"", "", "zh_CN.UTF-8", "en_GB:zh_TW", Language::english},
        {"", "", "de_DE.UTF-8", "", Language::english},
        {"", "", "zh_HK.UTF-8", "", Language::traditional},
        {"", "", "fr_FR.UTF-8", "::zh_TW:", Language::traditional},  // empty entries skipped
    };
    for (const Row& row : rows) {
        // For en_US.UTF-8 with fr:zh_CN the list is fr, zh_CN. French has no translation here, so
        // the second entry decides and the result is Simplified.
        EXPECT_EQ(firstSpoken(gettextLanguages(row.lcAll, row.lcMessages, row.lang, row.language)), row.spoken)
            << row.lcAll << "|" << row.lcMessages << "|" << row.lang << "|" << row.language;
    }
    // LANGUAGE replaces the locale instead of going in front of it: en_US is not in the list, and
    // fr stays because choosing is left to firstSpoken().
    EXPECT_EQ(gettextLanguages("", "", "en_US.UTF-8", "fr:zh_CN"), (std::vector<std::string>{"fr", "zh_CN"}));
    // Without LANGUAGE the locale name is passed on whole, with its codeset, which preferred() can
    // read.
    EXPECT_EQ(gettextLanguages("", "", "en_US.UTF-8", ""), (std::vector<std::string>{"en_US.UTF-8"}));
}

}  // namespace
}  // namespace lumora
