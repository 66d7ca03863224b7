/*
 * Checks how version texts are read, compared and defaulted. Version::parse() turns a text into
 * three numbers or into nothing, and the comparison tests build on it, since equality and order
 * work on those numbers and not on the text. The last test covers the fallback for a build that
 * has no version of its own.
 */
#include "core/version.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

namespace lumora {
namespace {

struct ParseCase {
    const char* name;
    // A std::string and not a char pointer, because one row contains a NUL. A pointer would end
    // the text there and leave "1", which is a valid version.
    std::string text;
    std::optional<std::array<long, 3>> numbers;  // nothing: no version
};

// A version is one to three pieces joined by dots, each of one to six ASCII digits, with nothing
// before, between or after them. Missing pieces count as 0, so "2" reads as 2, 0, 0.
class VersionParse : public testing::TestWithParam<ParseCase> {};

TEST_P(VersionParse, ReadsOnlyDottedDigits)
{
    const auto& row = GetParam();
    const auto version = Version::parse(row.text);
    // Stops on a mismatch, so that the row's numbers are never dereferenced while empty.
    ASSERT_EQ(version.has_value(), row.numbers.has_value());
    if (version) {
        EXPECT_EQ(version->numbers, *row.numbers);
        // The text is kept as written: "01.002" yields the numbers 1, 2, 0 but isn't rewritten.
        EXPECT_EQ(version->text, row.text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, VersionParse,
    testing::Values(
        ParseCase{"threeParts", "1.2.3", std::array{1L, 2L, 3L}},
        ParseCase{"onePartIsPadded", "2", std::array{2L, 0L, 0L}},
        ParseCase{"twoDigitPart", "1.10", std::array{1L, 10L, 0L}},
        ParseCase{"leadingZeros", "01.002", std::array{1L, 2L, 0L}},
        ParseCase{"sixDigits", "999999.0.999999", std::array{999999L, 0L, 999999L}},
        ParseCase{"zero", "0", std::array{0L, 0L, 0L}},
        ParseCase{"fourParts", "1.2.3.4", std::nullopt},
        ParseCase{"letterPrefix", "v1.2", std::nullopt},
        ParseCase{"preReleaseSuffix", "1.2-beta", std::nullopt},
        ParseCase{"leadingSpace", " 1.2", std::nullopt},
        ParseCase{"trailingNewline", "1.2\n", std::nullopt},
        ParseCase{"emptyMiddlePiece", "1..2", std::nullopt},
        ParseCase{"trailingDot", "1.2.", std::nullopt},
        ParseCase{"leadingDot", ".1", std::nullopt},
        ParseCase{"empty", "", std::nullopt},
        ParseCase{"sevenDigits", "1234567", std::nullopt},
        ParseCase{"sign", "+1.2", std::nullopt},
        ParseCase{"arabicIndicDigit", "\u0661.2", std::nullopt},
        ParseCase{"fullwidthDigit", "1.\uFF12", std::nullopt},
        ParseCase{"digitWithCombiningMark", "1.2\u20E3", std::nullopt},  // keycap: one character, two scalars
        ParseCase{"embeddedNul", std::string("1\0", 2), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Version, EqualityComparesNumbersOnly)
{
    EXPECT_EQ(*Version::parse("1.2"), *Version::parse("1.2.0"));
    EXPECT_EQ(*Version::parse("01.2"), *Version::parse("1.2"));
    EXPECT_NE(*Version::parse("1.2"), *Version::parse("1.2.1"));
}

// Parts compare as numbers from left to right. As text "1.10" would come before "1.9", but here 10
// beats 9, and a later part counts only when those before it are equal.
TEST(Version, OrdersPartByPartAsNumbers)
{
    // Dereferences without a check, so the texts used here must be valid versions.
    const auto v = [](const char* text) { return *Version::parse(text); };
    EXPECT_LT(v("1.9"), v("1.10"));
    EXPECT_LT(v("1.2"), v("1.2.1"));
    EXPECT_LT(v("1.9.9"), v("2"));
    EXPECT_LT(v("0.0.999999"), v("0.1"));
    EXPECT_GT(v("2.0"), v("1.9.9"));
    // Neither is less than the other, which keeps the order in line with equality, where the
    // padded forms are the same.
    EXPECT_FALSE(v("1.2") < v("1.2.0"));
    EXPECT_FALSE(v("1.2.0") < v("1.2"));
}

TEST(Version, ABuildWithoutVersionCallsItself100)
{
    EXPECT_EQ(versionOrDefault(""), "1.0.0");
    EXPECT_EQ(versionOrDefault("2.3.4"), "2.3.4");
    // Compared as numbers, so a different spelling such as "1.2" for "1.2.0" would pass.
    // LUMORA_VERSION itself must be a text that parse() accepts.
    EXPECT_EQ(*Version::parse(installedVersion()), *Version::parse(LUMORA_VERSION));
}

}  // namespace
}  // namespace lumora
