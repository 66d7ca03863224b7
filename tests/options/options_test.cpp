/*
 * Checks how options get their defaults, which language they display, and how they are stored as
 * JSON and read back.
 */
#include "options/options.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace lumora {
namespace {

const QStringList kEnglish{"en-US"};

TEST(Options, DefaultsFollowTheFirstPreferredLanguage)
{
    struct Row {
        QStringList preferred;
        const char* language;
    };
    // The list is searched for the first language that is supported, and English is only the last
    // resort. French before "zh_TW.UTF-8" is skipped and gives "zh-Hant", while "en-GB" before
    // "zh-Hans" ends the search at "en".
    for (const Row& row : {Row{{"zh-Hant-TW", "en-US"}, "zh-Hant"}, Row{{"zh-CN"}, "zh-Hans"},
                           Row{{"en-GB", "zh-Hans"}, "en"}, Row{{"fr-FR"}, "en"}, Row{{}, "en"},
                           Row{{"fr-FR", "zh_TW.UTF-8"}, "zh-Hant"}}) {
        const Options options = Options::defaults(row.preferred);
        EXPECT_EQ(options.language, row.language) << row.preferred.join(',').toStdString();
        EXPECT_TRUE(options.lanterns && options.sound && options.midnight);
        EXPECT_FALSE(options.couplets);
        EXPECT_TRUE(options.right.isEmpty() && options.left.isEmpty());
        EXPECT_FALSE(options.shortcut.has_value());
    }
}

// The stored code must match exactly, including case: "zh-hant" isn't "zh-Hant" and falls back to
// English.
TEST(Options, DisplayLanguageIsEnglishForAnythingElse)
{
    Options options;
    for (const char* raw : {"fr", "", "zh", "zh-hant", "ZH-HANS"}) {
        options.language = raw;
        EXPECT_EQ(options.displayLanguage(), Language::english) << raw;
    }
    options.language = "zh-Hant";
    EXPECT_EQ(options.displayLanguage(), Language::traditional);
}

TEST(Options, JsonIsCompactUtf8WithExactlyTheStoredMembers)
{
    Options options = Options::defaults(kEnglish);
    options.couplets = true;
    options.right = "天增岁月人增寿";
    options.left = "春满乾坤福满门";
    options.shortcut = Shortcut::fortune;
    const QByteArray json = options.toJson();
    EXPECT_FALSE(json.contains('\n'));
    EXPECT_FALSE(json.contains(": ")) << "not compact";
    EXPECT_TRUE(json.contains("\"⌃⇧⌘F\"")) << "non-ASCII must be written as UTF-8";
    EXPECT_TRUE(json.contains("天增岁月人增寿"));
    const QJsonObject expected{{"language", "en"},   {"lanterns", true},          {"sound", true},
                               {"midnight", true},   {"couplets", true},          {"right", "天增岁月人增寿"},
                               {"left", "春满乾坤福满门"}, {"shortcut", "⌃⇧⌘F"}};
    // Comparing whole objects ignores the order of members but fails on an extra or missing one.
    EXPECT_EQ(QJsonDocument::fromJson(json).object(), expected);

    // Without a shortcut the member is left out altogether, not written as null.
    options.shortcut.reset();
    EXPECT_FALSE(QJsonDocument::fromJson(options.toJson()).object().contains("shortcut"));
}

TEST(Options, RoundTrips)
{
    Options options = Options::defaults(kEnglish);
    // An unsupported code must survive storage even though it displays as English. Replacing it
    // with the default for the preferred languages would give "en" and fail the comparison.
    options.language = "fr";
    options.sound = false;
    options.right = "👨‍👩‍👧‍👦 \"quoted\" \\ \n";
    // Runs once without a shortcut and once with one, since the first case relies on a missing
    // member being read back as empty.
    for (auto shortcut : {std::optional<Shortcut>(), std::optional(Shortcut::newYear)}) {
        options.shortcut = shortcut;
        EXPECT_EQ(Options::fromJson(options.toJson(), kEnglish), options);
    }
}

}  // namespace
}  // namespace lumora
