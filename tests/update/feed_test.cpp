/*
 * Runs one parameterised check over a table of feed bodies: each row's body and installed version
 * go to Feed::newer, whose result must match the row exactly, as text or as std::nullopt.
 */
#include "update/feed.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace lumora {
namespace {

struct FeedCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and a valid
    // identifier.
    const char* name;
    QByteArray body;
    QString installed;
    // std::nullopt stands both for "not newer" and for "not readable": the check can't tell them
    // apart.
    std::optional<QString> expected;
};

class FeedNewer : public testing::TestWithParam<FeedCase> {};

TEST_P(FeedNewer, NamesOnlyAReadableNewerVersion)
{
    const auto& row = GetParam();
    EXPECT_EQ(Feed::newer(row.body, row.installed), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, FeedNewer,
    testing::Values(
        FeedCase{"samePadded", R"({"version":"1.2.0"})", "1.2", std::nullopt},
        FeedCase{"newerPatch", R"({"version":"1.2.1"})", "1.2.0", "1.2.1"},
        FeedCase{"older", R"({"version":"1.9.9"})", "2.0", std::nullopt},
        FeedCase{"textKeptAsWritten", R"({"version":"01.10"})", "1.9", "01.10"},
        FeedCase{"installedLetters", R"({"version":"99"})", "abc", std::nullopt},
        FeedCase{"installedEmpty", R"({"version":"99"})", "", std::nullopt},
        FeedCase{"feedVersionUnreadable", R"({"version":"v2.0"})", "1.0", std::nullopt},
        FeedCase{"numericVersion", R"({"version":2})", "1.0", std::nullopt},
        FeedCase{"nullVersion", R"({"version":null})", "1.0", std::nullopt},
        FeedCase{"noVersion", R"({"latest":"2.0"})", "1.0", std::nullopt},
        FeedCase{"emptyBody", "", "1.0", std::nullopt},
        FeedCase{"notJson", "version=2.0", "1.0", std::nullopt},
        FeedCase{"truncatedJson", R"({"version":"2.0")", "1.0", std::nullopt},
        FeedCase{"jsonString", R"("2.0")", "1.0", std::nullopt},
        FeedCase{"jsonArray", R"([{"version":"2.0"}])", "1.0", std::nullopt},
        FeedCase{"extraMembersIgnored", R"({"notes":["fast"],"version":"2.0","url":"x"})", "1.0", "2.0"},
        FeedCase{"unicodeEscapedDigits", R"({"version":"\u0032.0"})", "1.0", "2.0"},
        FeedCase{"arabicIndicDigits", "{\"version\":\"\u0662.0\"}", "1.0", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumora
