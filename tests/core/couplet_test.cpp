/*
 * Checks the rules for the two lines of a couplet: what text is kept, when it is set upright,
 * where the two scrolls stand, and how text splits into user-perceived characters. The tables work
 * alike: a struct row holds a name, an input and the expected result, an empty fixture hands the
 * row to one TEST_P body, and INSTANTIATE_TEST_SUITE_P lists the rows. The shared emoji strings
 * and repeat() build inputs in which one character spans several scalars, so a limit that counted
 * bytes or code points would fail. The shared strings are constant and no test depends on another.
 */
#include "core/couplet.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace lumora {
namespace {

// Five scalars in 18 bytes: three emoji of 4 bytes and two joiners of 3. MegabyteLines divides by
// this 18, so a change to the string must change that number too.
const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // man ZWJ woman ZWJ girl
const std::string chinaFlag = "\U0001F1E8\U0001F1F3";
// Seven scalars: a black flag, five tag characters and the closing tag. Cutting anywhere inside
// would leave a plain black flag with loose tags.
const std::string englandFlag = "\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F";
const std::string thumbsUpMedium = "\U0001F44D\U0001F3FD";
const std::string eAcute = "e\u0301";  // e and a combining acute accent
// Woman, skin tone, joiner, heart, variation selector, joiner, kiss, joiner, man, skin tone: ten scalars.
const std::string kiss = "\U0001F469\U0001F3FD\u200D\u2764\uFE0F\u200D\U0001F48B\u200D\U0001F468\U0001F3FF";

// Repeats whole pieces, so the result is valid UTF-8 whenever the piece is; a count of zero gives
// an empty string.
std::string repeat(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

struct CleanCase {
    // Becomes the last part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores and wants no duplicates within the table.
    const char* name;
    // A std::string rather than a char pointer, so that a row can hold a NUL byte in the middle of
    // its text.
    std::string line;
    std::string expected;
};

class CoupletClean : public testing::TestWithParam<CleanCase> {};

TEST_P(CoupletClean, CleansTheLine)
{
    const auto& row = GetParam();
    const std::string cleaned = Couplet::clean(row.line);
    EXPECT_EQ(cleaned, row.expected);
    EXPECT_EQ(Couplet::clean(cleaned), cleaned);  // clean lines stay as they are
}

// The order of steps shows in crlfCountsTwo. The six leading controls go without being counted;
// then "a" and eleven groups of "  a" make 34 characters, the next two blanks fill the 36, and
// these are trimmed because they now end the line. In overlongJoinerChainIsCut, one man, 15 pairs
// of joiner and woman and a last joiner make 32 scalars. Bad bytes can give several U+FFFD: the
// encoded surrogate gives three, the truncated sequence one. The invalidByte literal is split
// because "\xffc" would read the c as a hex digit.
INSTANTIATE_TEST_SUITE_P(
    Lines, CoupletClean,
    testing::Values(
        CleanCase{"outerSpacesAndInnerNewline", "  春回大地\n福满人间  ", "春回大地 福满人间"},
        CleanCase{"tabInside", "Happy\tNew Year", "Happy New Year"},
        CleanCase{"eachControlOneSpace", "a\r\n\tb", "a   b"},
        CleanCase{"controlsAtTheEndsGo", "\t\x01 Spring \x7f\n", "Spring"},
        CleanCase{"otherBlanksAtTheEnds", "\u3000\u00A0\u0085\u2028春\u2029\u3000", "春"},
        CleanCase{"innerBlanksStay", "春\u3000联", "春\u3000联"},
        CleanCase{"bidiOverrideBecomesSpace", "ab\u202Ecd", "ab cd"},
        CleanCase{"softHyphenBecomesSpace", "co\u00ADop", "co op"},
        CleanCase{"fortyCharactersKeepThirtySix", repeat("abcdefghij", 4), repeat("abcdefghij", 3) + "abcdef"},
        CleanCase{"thirtySixStay", repeat("福", 36), repeat("福", 36)},
        CleanCase{"familiesCountOneEach", repeat(family, 40), repeat(family, 36)},
        CleanCase{"flagsCountOneEach", repeat(chinaFlag, 40), repeat(chinaFlag, 36)},
        CleanCase{"tagFlagsStayWhole", repeat(englandFlag, 37), repeat(englandFlag, 36)},
        CleanCase{"skinTonesStay", repeat(thumbsUpMedium, 37), repeat(thumbsUpMedium, 36)},
        CleanCase{"combiningMarksStayWithTheirLetter", repeat(eAcute, 40), repeat(eAcute, 36)},
        CleanCase{"longEmojiSequencesStayWhole", repeat(kiss, 37), repeat(kiss, 36)},
        // A cluster of more than 32 scalars keeps 32 and ends the line.
        CleanCase{"overlongClusterIsCut", "Hi a" + repeat("\u0301", 40) + " there", "Hi a" + repeat("\u0301", 31)},
        CleanCase{"overlongJoinerChainIsCut", "\U0001F468" + repeat("\u200D\U0001F469", 20),
                  "\U0001F468" + repeat("\u200D\U0001F469", 15) + "\u200D"},
        CleanCase{"thirtyTwoScalarsStay", "a" + repeat("\u0301", 31) + "b", "a" + repeat("\u0301", 31) + "b"},
        CleanCase{"joinerOnItsOwnIsAControl", "\u200Dab\u200B \u200D", "ab"},
        CleanCase{"cutBeforeASpaceLeavesNoBlank", repeat("x", 35) + "  yz", repeat("x", 35)},
        CleanCase{"crlfCountsTwo", repeat("\r\n", 3) + "a" + repeat("\r\na", 20), "a" + repeat("  a", 11)},
        CleanCase{"onlyControls", "\x01\x02\t\n\r\x1b", ""},
        CleanCase{"onlyBlanks", " \u3000 ", ""},
        CleanCase{"empty", "", ""},
        CleanCase{"invalidByte", "ab\xff" "c", "ab\uFFFDc"},
        CleanCase{"truncatedSequence", "ab\xe4\xb8", "ab\uFFFD"},
        CleanCase{"overlongEncoding", "\xc0\xaf", "\uFFFD\uFFFD"},
        CleanCase{"encodedSurrogate", "\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},
        CleanCase{"nulIsAControl", std::string("a\0b", 3), "a b"}),
    [](const auto& info) { return std::string(info.param.name); });

// GoogleTest puts the instantiation name before a table's suite, as in Lines/CoupletClean, so this
// plain test can share the name without clashing with the fixture.
TEST(CoupletClean, MegabyteLines)
{
    const int megabyte = 1 << 20;
    EXPECT_EQ(Couplet::clean(std::string(megabyte, 'a')), std::string(36, 'a'));
    // A million blanks before the x must not use up the 36 characters, so counting has to begin at
    // the first character that stays.
    EXPECT_EQ(Couplet::clean(std::string(megabyte, ' ') + "x" + std::string(megabyte, '\n')), "x");
    EXPECT_EQ(Couplet::clean(std::string(megabyte, '\n')), "");
    EXPECT_EQ(Couplet::clean(std::string(megabyte, '\xff')), repeat("\uFFFD", 36));
    EXPECT_EQ(Couplet::clean(repeat(family, megabyte / 18)), repeat(family, 36));

    // One character of half a million combining marks, one of 7 MB of joined emoji: 32 scalars of each stay.
    EXPECT_EQ(Couplet::clean("a" + repeat("\u0301", megabyte / 2) + "bc"), "a" + repeat("\u0301", 31));
    const std::string chain = "\U0001F468" + repeat("\u200D\U0001F469", megabyte);  // 7 bytes each
    // One man and 15 pairs make 31 scalars and the next joiner is the 32nd, so the cut falls just
    // before the sixteenth woman.
    EXPECT_EQ(Couplet::clean(chain), "\U0001F468" + repeat("\u200D\U0001F469", 15) + "\u200D");
}

TEST(CoupletClean, LineIsBoundedInBytes)
{
    // 36 characters of 32 four-byte scalars each: a face and 31 variation selectors.
    const std::string widest = "\U0001F600" + repeat("\U000E0100", 31);
    const std::string cleaned = Couplet::clean(repeat(widest, 40));
    EXPECT_EQ(cleaned, repeat(widest, 36));
    // 36 characters × 32 scalars × 4 bytes = 4608 bytes. The test asks for equality, so the
    // constant must be the exact bound and not just a roomy one.
    EXPECT_EQ(cleaned.size(), Couplet::maximumBytes);
    // One more selector makes 33 scalars. The first character is cut to 32, which also ends the
    // line, so 128 bytes remain and the other 39 repeats are dropped.
    EXPECT_EQ(Couplet::clean(repeat(widest + "\U000E0100", 40)).size(), 32u * 4);
}

struct CutCase {
    const char* name;
    std::string typed;
    std::string kept;
};

class CoupletCut : public testing::TestWithParam<CutCase> {};

// What the settings window keeps of a line as it is typed: the characters
// clean() would count, and nothing else changed.
TEST_P(CoupletCut, KeepsTheFirstCharactersAsTyped)
{
    EXPECT_EQ(Couplet::cut(GetParam().typed), GetParam().kept);
}

// These rows follow Couplet::maximum, while the rows for clean() spell out 36. In emojiThenLetters
// the family takes one place, leaving maximum − 1 for the letters; in leadingBlanksCount the two
// spaces take two. In overlongClusterIsCut the letter is itself one of the longestCharacter
// scalars, and the b after the cut is lost.
INSTANTIATE_TEST_SUITE_P(
    Lines, CoupletCut,
    testing::Values(
        CutCase{"full", repeat("a", Couplet::maximum), repeat("a", Couplet::maximum)},
        CutCase{"tooLong", repeat("a", Couplet::maximum + 4), repeat("a", Couplet::maximum)},
        CutCase{"ideographs", repeat("中", Couplet::maximum + 4), repeat("中", Couplet::maximum)},
        CutCase{"emojiCountOnce", repeat(family, Couplet::maximum + 4), repeat(family, Couplet::maximum)},
        CutCase{"emojiThenLetters", family + repeat("b", Couplet::maximum + 4), family + repeat("b", Couplet::maximum - 1)},
        CutCase{"combiningMarks", repeat(eAcute, Couplet::maximum + 1), repeat(eAcute, Couplet::maximum)},
        // Unlike clean(): blanks and controls stay where they are typed, and count.
        CutCase{"blanksAndControlsStay", "  a	b  ", "  a	b  "},
        CutCase{"leadingBlanksCount", "  " + repeat("a", Couplet::maximum), "  " + repeat("a", Couplet::maximum - 2)},
        CutCase{"overlongClusterIsCut", "a" + repeat("́", 40) + "b", "a" + repeat("́", Couplet::longestCharacter - 1)},
        CutCase{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CoupletMake, NeedsTwoNonEmptyLines)
{
    EXPECT_EQ(Couplet::make("   ", "福满人间"), std::nullopt);
    EXPECT_EQ(Couplet::make("春回大地", ""), std::nullopt);
    // Neither line is empty as given, but both are once cleaned, so emptiness has to be judged
    // after cleaning.
    EXPECT_EQ(Couplet::make("\t\n", "\x01"), std::nullopt);
    // The parentheses around Couplet{...} keep the preprocessor from taking its inner comma as a
    // third macro argument.
    EXPECT_EQ(Couplet::make(" 春回大地 ", "福满\n人间"), (Couplet{"春回大地", "福满 人间"}));
}

struct UprightCase {
    const char* name;
    std::string line;
    bool upright;
};

class CoupletUpright : public testing::TestWithParam<UprightCase> {};

TEST_P(CoupletUpright, FindsIdeographs)
{
    EXPECT_EQ(Couplet::upright(GetParam().line), GetParam().upright);
}

// One ideograph is enough to set the whole line upright. The range is probed on both sides of its
// ends: U+3400 and U+9FFF count, U+33FF and U+A000 do not.
INSTANTIATE_TEST_SUITE_P(
    Lines, CoupletUpright,
    testing::Values(UprightCase{"latin", "Happy New Year", false}, UprightCase{"empty", "", false},
                    UprightCase{"chineseThenYear", "新春快乐2027", true},
                    UprightCase{"oneIdeographAmongLatin", "Happy 春 Year", true},
                    UprightCase{"kanaOnly", "こんにちは", false},
                    UprightCase{"firstOfExtensionA", "\u3400", true},
                    UprightCase{"justBeforeExtensionA", "\u33FF", false},
                    UprightCase{"lastOfTheRange", "\u9FFF", true}, UprightCase{"yi", "\uA000", false},
                    UprightCase{"extensionB", "\U00020000", true}, UprightCase{"emoji", family, false},
                    UprightCase{"invalidUtf8", "\xff\xfe", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct FramesCase {
    const char* name;
    Size area;
    std::vector<Rect> frames;
};

class CoupletFrames : public testing::TestWithParam<FramesCase> {};

TEST_P(CoupletFrames, PlacesTwoScrolls)
{
    const auto frames = Couplet::frames(GetParam().area);
    const auto& expected = GetParam().frames;
    // Must stop the test on a mismatch, since the loop indexes expected by the size of frames and
    // could read past its end.
    ASSERT_EQ(frames.size(), expected.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_DOUBLE_EQ(frames[i].x, expected[i].x) << i;
        EXPECT_DOUBLE_EQ(frames[i].y, expected[i].y) << i;
        EXPECT_DOUBLE_EQ(frames[i].width, expected[i].width) << i;
        EXPECT_DOUBLE_EQ(frames[i].height, expected[i].height) << i;
    }
}

// The two scrolls mirror each other, 12 points from the sides: for the laptop 1356 + 72 = 1428 =
// 1440 − 12. An area too small for both gives an empty list, never a single scroll. NaN compares
// false with every number, so a lone "width < 240" check would let it through.
INSTANTIATE_TEST_SUITE_P(
    Areas, CoupletFrames,
    testing::Values(FramesCase{"laptop", {1440, 875}, {{12, 165.5, 72, 640}, {1356, 165.5, 72, 640}}},
                    FramesCase{"wide", {800, 300}, {{12, 64, 40, 208}, {748, 64, 40, 208}}},
                    FramesCase{"short", {800, 230}, {{12, 50, 40, 152}, {748, 50, 40, 152}}},
                    FramesCase{"tooShort", {800, 220}, {}},
                    FramesCase{"narrowestWidth", {240, 600}, {{12, 124, 38, 448}, {190, 124, 38, 448}}},
                    FramesCase{"tooNarrow", {239.9, 900}, {}}, FramesCase{"empty", {0, 0}, {}},
                    FramesCase{"negative", {-1440, -900}, {}},
                    FramesCase{"notANumber", {std::numeric_limits<double>::quiet_NaN(), 900}, {}},
                    FramesCase{"infinite", {std::numeric_limits<double>::infinity(), 900}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct GraphemeCase {
    const char* name;
    std::string text;
    std::vector<std::string> expected;
};

class Graphemes : public testing::TestWithParam<GraphemeCase> {};

TEST_P(Graphemes, SplitsIntoUserPerceivedCharacters)
{
    EXPECT_EQ(graphemes(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Graphemes,
    testing::Values(GraphemeCase{"empty", "", {}}, GraphemeCase{"ascii", "ab", {"a", "b"}},
                    GraphemeCase{"chinese", "新春", {"新", "春"}},
                    GraphemeCase{"family", family + "x", {family, "x"}},
                    GraphemeCase{"flags", chinaFlag + chinaFlag, {chinaFlag, chinaFlag}},
                    GraphemeCase{"oddRegionalIndicator", chinaFlag + "\U0001F1E8", {chinaFlag, "\U0001F1E8"}},
                    GraphemeCase{"tagFlag", englandFlag, {englandFlag}},
                    GraphemeCase{"skinTone", thumbsUpMedium, {thumbsUpMedium}},
                    GraphemeCase{"combiningMarks", eAcute + "\u0323a", {eAcute + "\u0323", "a"}},
                    GraphemeCase{"hangulJamo", "\u1100\u1161\u11A8", {"\u1100\u1161\u11A8"}},
                    GraphemeCase{"crlf", "\r\n", {"\r\n"}},
                    GraphemeCase{"invalidUtf8", "a\xff", {"a", "\uFFFD"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumora
