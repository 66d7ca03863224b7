/*
 * Checks the lucky card both as laid-out text and as painted pixels. The text tests call
 * Ink::cardText and read its strings, anchors and widths without painting; the pixel tests render
 * with Ink::card, then sample fixed points or take the bounding box of the pixels that changed or
 * have a certain colour. The last test holds the cached background against painting in place.
 * Positions are in card points, which equal pixels at scale 1.
 */
#include "art/card.h"
#include "art/card_layout.h"
#include "art/ink.h"
#include "core/card.h"
#include "core/wish.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <functional>

namespace lumora {
namespace {

// Nothing here checks the index, which counts from zero and must lie within the list.
const Wish& wish(int index) { return Wish::all()[size_t(index)]; }

// The caught count and the lucky number are both plain ints, so the compiler will not notice if a
// caller swaps them.
Card card(int caught, int number, Day day, Language language, const Wish& blessing = wish(1))
{
    return Card{caught, number, blessing, day, language};
}

const Day inSeason(2027, 2, 6);  // Lunar New Year's Day of the Goat

// The box of the pixels at which two images differ.
QRect differences(const QImage& a, const QImage& b)
{
    // A null rectangle adds nothing to a union, so equal images return an empty box. Differences
    // at (3, 5) and (7, 6) give x 3 to 7 and y 5 to 6, a box 5 wide and 2 high.
    QRect box;
    // The size of the first image bounds both loops, so the second must be at least as large.
    // Reading lines as QRgb also needs 32-bit pixels in the same format on both sides.
    for (int y = 0; y < a.height(); ++y) {
        const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            if (la[x] != lb[x]) box |= QRect(x, y, 1, 1);
    }
    return box;
}

// The box of the pixels within the rows top … bottom that `match` accepts.
QRect boxOf(const QImage& image, int top, int bottom, const std::function<bool(QColor)>& match)
{
    QRect box;
    // Both end rows are included and must lie inside the image.
    for (int y = top; y <= bottom; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (match(image.pixelColor(x, y))) box |= QRect(x, y, 1, 1);
    return box;
}

// Each channel is judged by itself and the limit is inclusive: with tolerance 4, a red of 200
// matches 204 but not 205. Alpha is ignored.
bool near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

TEST(Card, IsTwelveHundredByFifteenHundredPointsAtAnyScale)
{
    EXPECT_EQ(Ink::cardSize(), QSizeF(1200, 1500));
    const QImage one = Ink::card(card(12, 88, inSeason, Language::english), 1);
    EXPECT_EQ(one.size(), QSize(1200, 1500));
    EXPECT_EQ(one.devicePixelRatio(), 1);
    // Opaque all over: the background fills the canvas.
    EXPECT_EQ(one.pixelColor(0, 0).alpha(), 255);
    EXPECT_EQ(one.pixelColor(1199, 1499).alpha(), 255);
    EXPECT_EQ(one.pixelColor(600, 750).alpha(), 255);

    const QImage two = Ink::card(card(12, 88, inSeason, Language::english), 2);
    // QImage counts device pixels, so scale 2 doubles the size, while the pixel ratio of 2 keeps
    // the card at 1200 by 1500 points.
    EXPECT_EQ(two.size(), QSize(2400, 3000));
    EXPECT_EQ(two.devicePixelRatio(), 2);
    // The medallion's disc, at the same place at twice the resolution.
    EXPECT_TRUE(near(one.pixelColor(600 - 150, 672), two.pixelColor(2 * (600 - 150), 2 * 672), 12));
}

struct Texts {
    const char* name;
    Language language;
    int caught;
    const char* title;
    const char* label;
    const char* count;
};

class CardTexts : public testing::TestWithParam<Texts> {};

TEST_P(CardTexts, SpeakTheCardsLanguage)
{
    const Texts& row = GetParam();
    // The region and language list are passed in explicitly, which keeps the locale of the machine
    // running the test out of the result.
    const Ink::CardText text = Ink::cardText(card(row.caught, 8, inSeason, row.language), std::nullopt, {});
    EXPECT_EQ(text.title.text, QString::fromUtf8(row.title));
    EXPECT_EQ(text.label.text, QString::fromUtf8(row.label));
    // Only a count of one takes the singular; zero reads "0 envelopes".
    EXPECT_EQ(text.count.text, QString::fromUtf8(row.count));
    EXPECT_EQ(text.count.anchor, QPointF(600, 983));
    EXPECT_EQ(text.count.maxWidth, 790);
    // Both blessing lines on every card.
    EXPECT_EQ(text.english.text, QString::fromUtf8(wish(1).english));
    EXPECT_FALSE(text.chinese.text.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Card, CardTexts,
    testing::Values(Texts{"english_one", Language::english, 1, "LUNAR NEW YEAR", "Your lucky number",
                          "1 envelope caught"},
                    Texts{"english_none", Language::english, 0, "LUNAR NEW YEAR", "Your lucky number",
                          "0 envelopes caught"},
                    Texts{"english_many", Language::english, 48, "LUNAR NEW YEAR", "Your lucky number",
                          "48 envelopes caught"},
                    Texts{"simplified", Language::simplified, 3, "新春快乐", "你的幸运数字", "接住了 3 个红包"},
                    Texts{"traditional", Language::traditional, 3, "新春快樂", "你的幸運數字", "接住了 3 個紅包"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Script {
    const char* name;
    Language language;
    std::optional<std::string> region;
    std::vector<std::string> preferred;
    const char* chinese;
};

// A Chinese card keeps its own script whatever the locale says. An English card shows simplified
// characters unless the region is Taiwan or Hong Kong, in either letter case, or a preferred
// language is traditional Chinese, even when it is second in the list.
class BlessingScript : public testing::TestWithParam<Script> {};

TEST_P(BlessingScript, FollowsTheCardOrElseTheUsersLocale)
{
    const Script& row = GetParam();
    // Three of this wish's four characters differ between the scripts, so a blessing in the wrong
    // one cannot pass.
    const Ink::CardText text = Ink::cardText(card(1, 8, inSeason, row.language, wish(20)), row.region, row.preferred);
    EXPECT_EQ(text.chinese.text, QString::fromUtf8(row.chinese));
    EXPECT_EQ(text.chinese.maxWidth, 989);
    EXPECT_EQ(text.english.maxWidth, 983);
}

INSTANTIATE_TEST_SUITE_P(
    Card, BlessingScript,
    testing::Values(Script{"english_anywhere", Language::english, std::nullopt, {}, "阖家团圆"},
                    Script{"english_in_taiwan", Language::english, "TW", {"en-US"}, "闔家團圓"},
                    Script{"english_in_hong_kong_lower_case", Language::english, "hk", {}, "闔家團圓"},
                    Script{"english_reading_traditional", Language::english, "US", {"en-US", "zh-Hant-TW"}, "闔家團圓"},
                    Script{"simplified_in_taiwan", Language::simplified, "TW", {"zh-Hant"}, "阖家团圆"},
                    Script{"traditional_in_china", Language::traditional, "CN", {"zh-Hans"}, "闔家團圓"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Footer {
    const char* name;
    Day day;
    Language language;
    // May be the year after the day's own: 1 December 2027 expects 2028.
    int year;
    const char* footer;  // empty: no footer text
};

class CardFooter : public testing::TestWithParam<Footer> {};

TEST_P(CardFooter, NamesTheSeasonsYearOrShowsThreeSparkles)
{
    const Footer& row = GetParam();
    const Ink::CardText text = Ink::cardText(card(1, 8, row.day, row.language), std::nullopt, {});
    EXPECT_EQ(text.year, row.year);
    // The year line is expected even where no footer text exists.
    EXPECT_EQ(text.yearLine.text, QString::number(row.year));
    // Tests the first character: a terminating zero there means that no footer is expected.
    if (*row.footer) {
        // ASSERT leaves the test here if the footer is missing, before the lines below dereference
        // it.
        ASSERT_TRUE(text.footer);
        EXPECT_EQ(text.footer->text, QString::fromUtf8(row.footer));
        EXPECT_EQ(text.footer->anchor, QPointF(600, 1360));
    } else {
        EXPECT_FALSE(text.footer);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Card, CardFooter,
    testing::Values(Footer{"new_year", Day(2027, 2, 6), Language::english, 2027, "YEAR OF THE GOAT"},
                    // December already counts towards the coming New Year.
                    Footer{"december_before", Day(2027, 12, 1), Language::english, 2028, "YEAR OF THE MONKEY"},
                    // Out of season the day's own year still finds its row.
                    Footer{"summer", Day(2029, 7, 1), Language::traditional, 2029, "己酉雞年"},
                    Footer{"summer_simplified", Day(2029, 7, 1), Language::simplified, 2029, "己酉鸡年"},
                    Footer{"no_row_before", Day(2026, 6, 1), Language::english, 2026, ""},
                    Footer{"no_row_after", Day(2031, 2, 1), Language::simplified, 2031, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Card, FooterSparklesStandBesideTheTextOrInItsPlace)
{
    const QColor gold = Ink::gold();
    const QImage season = Ink::card(card(1, 8, inSeason, Language::english), 1);
    const QImage none = Ink::card(card(1, 8, Day(2031, 2, 1), Language::english), 1);
    // With text the sparkles stand 235 points either side of x = 600, without it 80 points. Each
    // pair is also checked to be absent from the other card, so painting both pairs would fail.
    for (int x : {365, 835}) {
        EXPECT_TRUE(near(season.pixelColor(x, 1360), gold, 4)) << x;
        // The wide tolerance makes this check stricter, since even a roughly golden pixel counts
        // as a sparkle.
        EXPECT_FALSE(near(none.pixelColor(x, 1360), gold, 40)) << x;
    }
    for (int x : {520, 680}) {
        EXPECT_TRUE(near(none.pixelColor(x, 1360), gold, 4)) << x;
        EXPECT_FALSE(near(season.pixelColor(x, 1360), gold, 40)) << x;
    }
    // The footer text in brown lies between the sparkles, within 420 points.
    const QRect text = boxOf(season, 1330, 1390, [](QColor c) { return near(c, QColor(150, 83, 34), 30); });
    // The edges of an empty box mean nothing, so the test stops here rather than compare them.
    ASSERT_FALSE(text.isEmpty());
    EXPECT_GT(text.left(), 380);
    EXPECT_LT(text.right(), 820);
    EXPECT_NEAR(text.center().x(), 600, 4);
    EXPECT_TRUE(boxOf(none, 1330, 1390, [](QColor c) { return near(c, QColor(150, 83, 34), 30); }).isEmpty());
}

TEST(Card, TheLuckyNumberSitsInTheMedallionAndTheCountOnItsLine)
{
    // Each comparison below changes one field of this card, so any differing pixel comes from that
    // field.
    const QImage base = Ink::card(card(1, 8, inSeason, Language::english), 1);

    // Only the medallion's centre changes with the number; a long number is
    // shrunk to 342 points about its anchor (600, 656).
    const QRect number = differences(base, Ink::card(card(1, 1234567890, inSeason, Language::english), 1));
    ASSERT_FALSE(number.isEmpty());
    // Half of 342 is 171, which allows x from 427 to 773 with two points to spare for soft edges.
    EXPECT_GE(number.left(), 600 - 171 - 2);
    EXPECT_LE(number.right(), 600 + 171 + 2);
    // Guards against shrinking too far: the ten digits must still fill most of the 342 points.
    EXPECT_GT(number.width(), 300);
    EXPECT_GT(number.top(), 672 - 211);
    EXPECT_LT(number.bottom(), 672 + 211);
    EXPECT_NEAR(number.center().x(), 600, 4);

    // Only the count line changes with the count; it is centred on x = 600,
    // about y = 983, and the coins cover its ends when it is long.
    const QRect count = differences(base, Ink::card(card(17, 8, inSeason, Language::english), 1));
    ASSERT_FALSE(count.isEmpty());
    EXPECT_GT(count.top(), 983 - 30);
    EXPECT_LT(count.bottom(), 983 + 30);
    // 395 is half the count's maximum width of 790, so the line must stay between x = 205 and 995.
    EXPECT_GT(count.left(), 600 - 395);
    EXPECT_LT(count.right(), 600 + 395);
}

TEST(Card, ALongBlessingShrinksToItsWidthAboutItsCentre)
{
    static const Wish longWish{
        "May every one of your many, many wishes for the whole of this long new year come true for you.",
        "愿你新的一年里所有的心愿都一一实现，事事顺心，岁岁平安，福气满满",
        "願你新的一年裡所有的心願都一一實現，事事順心，歲歲平安，福氣滿滿"};
    const QImage image = Ink::card(card(1, 8, inSeason, Language::simplified, longWish), 1);
    // Colour and rows together single out one line: jade in 1225 to 1285 for the English, wine in
    // 1115 to 1210 for the Chinese. The bands do not overlap, so neither line can be measured as
    // the other.
    const QRect english = boxOf(image, 1225, 1285, [](QColor c) { return near(c, Ink::jade(), 24); });
    ASSERT_FALSE(english.isEmpty());
    // Checked from both sides: text left too wide fails, and so does text shrunk well below its
    // limit. The slack covers blank space beside the glyphs and blended edge pixels that miss the
    // colour match.
    EXPECT_NEAR(english.width(), 983, 12);
    EXPECT_NEAR(english.center().x(), 600, 6);
    const QRect chinese = boxOf(image, 1115, 1210, [](QColor c) { return near(c, Ink::wine(), 24); });
    ASSERT_FALSE(chinese.isEmpty());
    EXPECT_NEAR(chinese.width(), 989, 12);
    EXPECT_NEAR(chinese.center().x(), 600, 6);
}

TEST(Card, TheCachedBackgroundPaintsWhatPaintingInPlacePaints)
{
    for (Language language : {Language::english, Language::traditional}) {
        // The cache may still hold the background of the previous turn, so one reused for the
        // wrong language or scale would show up as a difference.
        for (double scale : {1.0, 1.5}) {
            SCOPED_TRACE(testing::Message() << int(language) << " at " << scale);
            const Ink::CardText text = Ink::cardText(card(7, 36, inSeason, language), "TW", {});
            const QImage cached = Ink::cardCached(text, scale);
            // Compared exactly, with no tolerance: going through the cache may not alter a single
            // pixel, even at the fractional scale.
            EXPECT_EQ(cached, Ink::cardUncached(text, scale));
            // Again, now from the cache, and once the cache was let go.
            EXPECT_EQ(Ink::cardCached(text, scale), cached);
            // Makes the next call do without the stored background, which shows that releasing it
            // at any time leaves the picture unchanged.
            Ink::releaseCardBackground();
            EXPECT_EQ(Ink::cardCached(text, scale), cached);
        }
    }
}

}  // namespace
}  // namespace lumora
