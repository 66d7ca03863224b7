/*
 * Checks the Ink drawing helpers by painting tiny pictures off screen and reading back their
 * pixels, bounds and painter state. Most tests go through Ink::bitmap, which hands a painter to a
 * callback and returns the finished image, so its own tests at the top underpin the later ones on
 * gradients, shadows, strokes and text. Coordinates in callbacks are points, while those read from
 * an image are pixels, equal to points times the scale. Font checks that need particular families
 * ask QFontDatabase first, so the outcome depends on the fonts installed. One shadow test measures
 * memory through Linux's /proc.
 */
#include "art/card_layout.h"
#include "art/ink.h"
#include "core/card.h"
#include "core/wish.h"
#include "raster/sparkle.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>

#include "tests/support/pixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace lumora {
namespace {

using test::inkBounds;

// Calls inkBounds with its default threshold and relies on it giving an empty rectangle when no
// pixel counts as ink.
bool allTransparent(const QImage& image)
{
    return inkBounds(image).isEmpty();
}

// One row of the size table: size is in points, scale is pixels per point, and pixels is their
// product cut down to whole numbers, so 114 × 150 at scale 2 expects 228 × 300.
struct BitmapCase {
    const char* name;
    QSizeF size;
    double scale;
    QSize pixels;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures;
// without it the struct would appear as raw bytes.
void PrintTo(const BitmapCase& c, std::ostream* out) { *out << c.name; }

class BitmapSize : public testing::TestWithParam<BitmapCase> {};

TEST_P(BitmapSize, HasTruncatedPixelsAndTheLogicalSizeAsked)
{
    const auto& c = GetParam();
    const QImage bitmap = Ink::bitmap(c.size, c.scale, [](QPainter&) {});
    EXPECT_EQ(bitmap.size(), c.pixels);
    EXPECT_DOUBLE_EQ(bitmap.devicePixelRatio(), c.scale);
    EXPECT_EQ(bitmap.format(), QImage::Format_ARGB32_Premultiplied);
    // The logical size follows from the truncated pixels, not from the size asked: 20.5 points at
    // scale 1 become 20 pixels and so report 20 points.
    EXPECT_NEAR(bitmap.deviceIndependentSize().width(), c.pixels.width() / c.scale, 1e-9);
    // The callback draws nothing, so this shows that the image is cleared before painting; a new
    // QImage holds uninitialised memory.
    EXPECT_TRUE(allTransparent(bitmap));
}

// FractionTruncates is the row that tells truncation from rounding up, since 20.5 must give 20.
// OddScale shows that a fractional scale still gives whole pixels when the product is whole: 10 ×
// 1.5 = 15.
INSTANTIATE_TEST_SUITE_P(Ink, BitmapSize,
                         testing::Values(BitmapCase{"Packet", {114, 150}, 2, {228, 300}},
                                         BitmapCase{"MenuIcon", {20, 18}, 3, {60, 54}},
                                         BitmapCase{"FractionTruncates", {20.5, 1}, 1, {20, 1}},
                                         BitmapCase{"OddScale", {10, 10}, 1.5, {15, 15}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InkBitmap, DrawsInYDownPointsAtTheScale)
{
    // The 10-point square covers pixels 0 to 19 at scale 2, so pixel 19 is the last one inside and
    // 21 lies just outside on either axis.
    const QImage bitmap = Ink::bitmap({20, 20}, 2, [](QPainter& p) { p.fillRect(QRectF(0, 0, 10, 10), Qt::red); });
    EXPECT_EQ(bitmap.pixelColor(1, 1), QColor(Qt::red));
    EXPECT_EQ(bitmap.pixelColor(19, 19), QColor(Qt::red));
    EXPECT_EQ(qAlpha(bitmap.pixel(21, 5)), 0);
    EXPECT_EQ(qAlpha(bitmap.pixel(5, 21)), 0);
    EXPECT_EQ(qAlpha(bitmap.pixel(5, 38)), 0);  // not in the bottom-left corner
    EXPECT_EQ(inkBounds(bitmap), QRect(0, 0, 20, 20));
}

TEST(InkBitmap, MapsPointsOntoASmallerGridBelowScaleOne)
{
    // QPainter leaves pixel ratios under 1 alone; the bitmap must still be the whole picture, shrunk.
    const QImage bitmap = Ink::bitmap({40, 40}, 0.5, [](QPainter& p) {
        // Points 0 to 10 shrink to pixels 0 to 4, so (2, 2) is red. Drawn without the shrinking,
        // the square would reach pixel 9 and cover (7, 7).
        p.fillRect(QRectF(0, 0, 10, 10), Qt::red);
        // The blue square lands on pixels 10 to 14 across and 0 to 4 down. Its unblurred shadow
        // falls 20 points lower, on rows 10 to 14, which leaves row 7 between them empty.
        Ink::withShadow(p, Qt::black, {0, 20}, 0, [](QPainter& q) { q.fillRect(QRectF(20, 0, 10, 10), Qt::blue); });
    });
    ASSERT_EQ(bitmap.size(), QSize(20, 20));
    EXPECT_EQ(bitmap.pixelColor(2, 2), QColor(Qt::red));
    EXPECT_EQ(qAlpha(bitmap.pixel(7, 7)), 0) << "drawn at full size";
    EXPECT_EQ(bitmap.pixelColor(12, 2), QColor(Qt::blue));
    EXPECT_EQ(bitmap.pixelColor(12, 12), QColor(Qt::black)) << "shadow 20 points, 10 pixels, below";
    EXPECT_EQ(qAlpha(bitmap.pixel(12, 7)), 0);
}

TEST(InkBitmap, TurnsOnSmoothDrawing)
{
    QPainter::RenderHints hints;
    // The hints are copied out inside the callback because the painter belongs to the bitmap call;
    // the callback has run by the time the call returns.
    Ink::bitmap({4, 4}, 1, [&](QPainter& p) { hints = p.renderHints(); });
    EXPECT_TRUE(hints.testFlag(QPainter::Antialiasing));
    EXPECT_TRUE(hints.testFlag(QPainter::SmoothPixmapTransform));
    EXPECT_TRUE(hints.testFlag(QPainter::TextAntialiasing));
}

TEST(InkBitmap, LeavesAnOuterPainterWorking)
{
    QImage outer(10, 10, QImage::Format_ARGB32_Premultiplied);
    outer.fill(Qt::transparent);
    QPainter p(&outer);
    p.translate(5, 0);
    // Opens a second painter on another image while p is still active. The green fill that follows
    // must still use p's translation, so it lands at x 5 and leaves (0, 0) empty.
    const QImage inner = Ink::bitmap({4, 4}, 1, [](QPainter& q) { q.fillRect(0, 0, 4, 4, Qt::blue); });
    p.fillRect(0, 0, 2, 2, Qt::green);
    p.end();
    EXPECT_EQ(outer.pixelColor(5, 0), QColor(Qt::green));
    EXPECT_EQ(qAlpha(outer.pixel(0, 0)), 0);
    EXPECT_EQ(inner.pixelColor(3, 3), QColor(Qt::blue));
}

TEST(InkBitmap, AnswersUnusableSizesWithANullImage)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    int calls = 0;
    // Each pair spoils one thing: a zero or negative width, a zero scale, a NaN width, an infinite
    // scale, and finally a finite size far beyond what an int can count in pixels. The first
    // element spells out std::pair so that the loop can deduce the type of the bare braces after
    // it.
    for (auto [size, scale] : {std::pair{QSizeF(0, 10), 1.0}, {QSizeF(-5, 10), 1.0}, {QSizeF(10, 10), 0.0},
                               {QSizeF(nan, 10), 1.0}, {QSizeF(10, 10), inf}, {QSizeF(1e12, 1e12), 1.0}})
        EXPECT_TRUE(Ink::bitmap(size, scale, [&](QPainter&) { ++calls; }).isNull());
    // With no image to paint on, the callback must not run at all.
    EXPECT_EQ(calls, 0);
}

TEST(InkImage, SharesThePixelsAndKeepsTheLogicalSize)
{
    const QImage bitmap = Ink::bitmap({10, 5}, 2, [](QPainter&) {});
    const QImage image = Ink::image(bitmap);
    // Equal addresses prove that the pixels are shared, not copied. constBits is needed here,
    // because bits would detach a shared QImage and make the addresses differ.
    EXPECT_EQ(image.constBits(), bitmap.constBits());
    EXPECT_EQ(image.deviceIndependentSize(), QSizeF(10, 5));
}

TEST(InkPng, EncodesASignatureAndDecodesToTheSameSize)
{
    // 21 × 13 points at scale 2 give the 42 × 26 pixels expected below, and the gold square covers
    // pixels 4 to 13, so (6, 6) lies well inside it.
    const QImage bitmap = Ink::bitmap({21, 13}, 2, [](QPainter& p) { p.fillRect(2, 2, 5, 5, Ink::gold()); });
    const Ink::Encoded encoded = Ink::png(bitmap);
    // Stops the test here on failure, since decoding below needs the encoded bytes.
    ASSERT_TRUE(encoded.ok()) << encoded.error.toStdString();
    EXPECT_TRUE(encoded.data.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)));
    const QImage decoded = QImage::fromData(encoded.data, "PNG");
    EXPECT_EQ(decoded.size(), QSize(42, 26));
    EXPECT_EQ(decoded.pixelColor(6, 6), Ink::gold());
}

TEST(InkPng, ReportsAnErrorForAnEmptyPicture)
{
    // A null image must come back as an error with no data, so a caller can rely on ok() alone
    // before using the bytes.
    const Ink::Encoded encoded = Ink::png(QImage());
    EXPECT_FALSE(encoded.ok());
    EXPECT_TRUE(encoded.data.isEmpty());
}

TEST(InkColours, AreTheNamedSrgbValues)
{
    EXPECT_EQ(Ink::red(), QColor(0xD5, 0x34, 0x24));
    EXPECT_EQ(Ink::jade(), QColor(0x12, 0x3D, 0x40));
    EXPECT_EQ(Ink::dark(), QColor(0x09, 0x24, 0x2E));
    EXPECT_EQ(&Ink::gold(), &Ink::gold());  // built once
    // The tolerance leaves room for alpha kept in whole steps: with 8 bits, 0.27 would become
    // 69/255, about 0.2706.
    EXPECT_NEAR(Ink::withAlpha(Ink::gold(), 0.27).alphaF(), 0.27, 1e-3);
    // rgb() reports the colour as opaque whatever its alpha, so this compares the three colour
    // channels alone.
    EXPECT_EQ(Ink::withAlpha(Ink::gold(), 0.27).rgb(), Ink::gold().rgb());
}

TEST(InkFonts, EnglishUsesTheSimplifiedFaceAndTraditionalTheTcFace)
{
    const QFont english = Ink::chineseFont(24, Language::english);
    const QFont simplified = Ink::chineseFont(24, Language::simplified);
    const QFont traditional = Ink::chineseFont(24, Language::traditional);
    EXPECT_EQ(english, simplified);
    EXPECT_GE(english.weight(), QFont::DemiBold);
    // Exact family names are checked only where the Traditional serif face is installed; the
    // Simplified one is then expected too. The weight check above holds for any face.
    if (QFontDatabase::hasFamily("Noto Serif CJK TC")) {
        EXPECT_EQ(traditional.family(), "Noto Serif CJK TC");
        EXPECT_EQ(simplified.family(), "Noto Serif CJK SC");
        EXPECT_EQ(traditional.weight(), QFont::Bold);
    }
}

TEST(InkFonts, SizesAreDrawingUnits)
{
    // A 20-unit font is 20 units high in the em, whatever the screen's DPI.
    for (const QFont& font : {Ink::systemFont(20), Ink::chineseFont(20, Language::simplified),
                              Ink::namedFont("Georgia-Italic", 20)})
        EXPECT_NEAR(QFontInfo(font).pixelSize(), 20, 1) << font.family().toStdString();
    // Compares widths of the same word at two sizes, so the result doesn't depend on which system
    // face is found: 30 over 10 should give about 3.
    const double small = Ink::measure("Lumora", {Ink::systemFont(10), Qt::black}).width();
    const double large = Ink::measure("Lumora", {Ink::systemFont(30), Qt::black}).width();
    EXPECT_NEAR(large / small, 3, 0.05);
}

TEST(InkFonts, NamedFacesKeepTheirStyleOrFallBackToTheRegularSystemFont)
{
    const QFont italic = Ink::namedFont("Georgia-Italic", 16);
    const QFont bold = Ink::namedFont("Georgia-Bold", 16);
    // Style can be checked only if some serif family is there to carry it, so the three
    // expectations are skipped where none of these is installed.
    if (QFontDatabase::hasFamily("Georgia") || QFontDatabase::hasFamily("Noto Serif") ||
        QFontDatabase::hasFamily("DejaVu Serif")) {
        EXPECT_TRUE(italic.italic());
        EXPECT_EQ(bold.weight(), QFont::Bold);
        EXPECT_FALSE(bold.italic());
    }
    // The style in the name must not leak into the fallback: although BoldItalic was asked for,
    // the result is the system family, upright and at normal weight.
    const QFont missing = Ink::namedFont("NoSuchFace-BoldItalic", 16);
    EXPECT_EQ(missing.family(), Ink::systemFont(16).family());
    EXPECT_EQ(missing.weight(), QFont::Normal);
    EXPECT_FALSE(missing.italic());
    EXPECT_EQ(Ink::systemFont(14, QFont::Medium).weight(), QFont::Medium);
}

TEST(InkFonts, RepeatedRequestsKeepTheirFaceAtEverySize)
{
    // The face behind a request is looked up once; the size must still be each call's own.
    struct Request {
        const char* name;
        // Takes only the size, with the face fixed inside each lambda, so the loop can treat every
        // kind of request alike.
        std::function<QFont(double)> font;
    };
    const Request requests[] = {
        {"Simplified", [](double size) { return Ink::chineseFont(size, Language::simplified); }},
        {"Traditional", [](double size) { return Ink::chineseFont(size, Language::traditional); }},
        {"GeorgiaItalic", [](double size) { return Ink::namedFont("Georgia-Italic", size); }},
        {"GeorgiaBold", [](double size) { return Ink::namedFont("Georgia-Bold", size); }},
        {"Georgia", [](double size) { return Ink::namedFont("Georgia", size); }},
        {"Missing", [](double size) { return Ink::namedFont("NoSuchFace-Bold", size); }},
    };
    for (const Request& request : requests) {
        SCOPED_TRACE(request.name);
        const QFont first = request.font(16);
        const QFont large = request.font(40);
        // Asks for 16 again after 40. A remembered font that kept the size of an earlier call
        // would fail here or in the pixel size check below.
        EXPECT_EQ(request.font(16), first);
        EXPECT_EQ(large.family(), first.family());
        EXPECT_EQ(large.weight(), first.weight());
        EXPECT_EQ(large.italic(), first.italic());
        EXPECT_EQ(large.hintingPreference(), QFont::PreferNoHinting);
        EXPECT_NEAR(QFontInfo(large).pixelSize(), 40, 1);
    }
    // Each script keeps its own face once both have been asked for.
    if (QFontDatabase::hasFamily("Noto Sans CJK TC") && QFontDatabase::hasFamily("Noto Sans CJK SC")) {
        // The loop has already requested both scripts, so a remembered face that ignored the
        // language would give the same family twice.
        EXPECT_NE(Ink::chineseFont(20, Language::traditional).family(),
                  Ink::chineseFont(20, Language::simplified).family());
    }
}

// Han characters whose Japanese forms differ from both Chinese ones, drawn
// by a font's own fallback and by one face alone, at one size and place.
QImage glyphs(const QString& text, QFont font, const QString& onlyFamily = QString())
{
    // An empty onlyFamily keeps the font's own family list. The font is taken by value, so
    // changing it here leaves the caller's copy alone.
    if (!onlyFamily.isEmpty()) font.setFamilies({onlyFamily});
    // Overrides the font's own size so that two renderings can be compared pixel for pixel.
    font.setPixelSize(40);
    font.setHintingPreference(QFont::PreferNoHinting);
    // Allows 48 pixels of width for each 40-pixel character, so a two-character text gets a 96 ×
    // 56 canvas with its baseline at y 44.
    QImage image(48 * int(text.size()), 56, QImage::Format_ARGB32_Premultiplied);
    // Needed for the comparisons: unpainted memory could differ between two otherwise equal
    // pictures.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QPointF(4, 44), text);
    return image;
}

// One source of a font together with characters to draw in it. The font is a callable, so it is
// made inside the running test and not when the table of cases is built.
struct ChineseFormsCase {
    const char* name;
    Language language;
    QString text;
    std::function<QFont()> font;
};
void PrintTo(const ChineseFormsCase& c, std::ostream* out) { *out << c.name; }

class ChineseForms : public testing::TestWithParam<ChineseFormsCase> {};

Card countCard(Language language)
{
    // Everything but the language is fixed, so a difference between the count fonts of two cards
    // comes from the language.
    return Card{3, 88, Wish::all()[1], Day(2027, 2, 6), language};
}

TEST_P(ChineseForms, ComeFromTheFaceOfTheirScriptWhateverTheLocale)
{
    const ChineseFormsCase& c = GetParam();
    // English falls in with Simplified here, so the UiEnglish case expects the SC forms.
    const QString own = c.language == Language::traditional ? "Noto Sans CJK TC" : "Noto Sans CJK SC";
    // Both faces are needed: the script's own as the picture to match and the Japanese one as the
    // picture to differ from.
    if (!QFontDatabase::hasFamily(own) || !QFontDatabase::hasFamily("Noto Sans CJK JP")) {
        GTEST_SKIP() << "needs the Noto Sans CJK faces";
    }
    const QFont font = c.font();
    const QImage drawn = glyphs(c.text, font);
    const QImage japanese = glyphs(c.text, font, "Noto Sans CJK JP");
    // Checks the test's own premise first. If the chosen characters looked alike in both faces,
    // matching the right one would prove nothing.
    ASSERT_TRUE(glyphs(c.text, font, own) != japanese) << "the characters chosen must differ in Japanese";
    EXPECT_TRUE(drawn == glyphs(c.text, font, own)) << "not in the forms of " << own.toStdString();
    EXPECT_TRUE(drawn != japanese) << "in Japanese forms";
}

// Covers three ways to a font: the count line of a card, the system font passed through
// withChinese, and uiFont. Any new text must hold characters that differ in Japanese, or the
// assertion on the premise fails.
INSTANTIATE_TEST_SUITE_P(
    Ink, ChineseForms,
    testing::Values(
        ChineseFormsCase{"CardCountSimplified", Language::simplified, "个接",
                         [] { return Ink::cardText(countCard(Language::simplified), {}, {}).count.style.font; }},
        ChineseFormsCase{"CardCountTraditional", Language::traditional, "個紅",
                         [] { return Ink::cardText(countCard(Language::traditional), {}, {}).count.style.font; }},
        ChineseFormsCase{"SystemFontSimplified", Language::simplified, "个结",
                         [] { return Ink::withChinese(Ink::systemFont(14, QFont::Medium), Language::simplified); }},
        ChineseFormsCase{"SystemFontTraditional", Language::traditional, "個結",
                         [] { return Ink::withChinese(Ink::systemFont(14, QFont::Medium), Language::traditional); }},
        ChineseFormsCase{"UiSimplified", Language::simplified, "个接",
                         [] { return Ink::uiFont(Language::simplified); }},
        ChineseFormsCase{"UiTraditional", Language::traditional, "個紅",
                         [] { return Ink::uiFont(Language::traditional); }},
        ChineseFormsCase{"UiEnglish", Language::english, "个接",
                         [] { return Ink::uiFont(Language::english); }}),
    [](const testing::TestParamInfo<ChineseFormsCase>& info) { return std::string(info.param.name); });

TEST(InkFonts, ChineseFaceFollowsTheFamilyAskedForOnce)
{
    const QFont base = Ink::systemFont(20);
    const QFont traditional = Ink::withChinese(base, Language::traditional);
    EXPECT_EQ(traditional.family(), base.family()) << "Latin text keeps the system font";
    EXPECT_EQ(traditional.pointSizeF(), base.pointSizeF());
    EXPECT_EQ(traditional.weight(), base.weight());
    // Applying the same language twice must change nothing; otherwise repeated calls would keep
    // adding to the family list.
    EXPECT_EQ(Ink::withChinese(traditional, Language::traditional), traditional);
    if (QFontDatabase::hasFamily("Noto Sans CJK TC")) {
        // Order matters: the base family comes first and serves Latin text, and the Chinese face
        // is reached only for characters the base lacks.
        EXPECT_EQ(traditional.families(), (QStringList{base.family(), "Noto Sans CJK TC"}));
    }
}

TEST(InkPlacing, TranslatesTurnsAndScalesThenRestores)
{
    QImage canvas(10, 10, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&canvas);
    {
        // Scale applies first, then the turn, then the move: (1, 0) becomes (2, 0), a quarter turn
        // makes it (0, 2), and the shift by (3, 4) gives (3, 6).
        Ink::Placed placed(p, 3, 4, M_PI / 2, 2);
        const QPointF mapped = p.transform().map(QPointF(1, 0));
        EXPECT_NEAR(mapped.x(), 3, 1e-9);  // clockwise: +x turns to +y
        EXPECT_NEAR(mapped.y(), 6, 1e-9);
    }
    // The inner block has ended, so the destructor of Placed has already put the transform back.
    EXPECT_TRUE(p.transform().isIdentity());
}

TEST(InkAlpha, MultipliesOnlyBelowOne)
{
    QImage canvas(4, 4, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&canvas);
    // Values outside 0 to 1 end at the nearest limit: 2.76 leaves full opacity and −0.3 gives
    // none.
    for (auto [alpha, expected] : {std::pair{0.5, 0.5}, {1.0, 1.0}, {2.76, 1.0}, {-0.3, 0.0}}) {
        // Restores the painter at the end of each pass, so every case starts from opacity 1 and
        // not from what the one before it left.
        Ink::Saved saved(p);
        Ink::setAlpha(p, alpha);
        EXPECT_DOUBLE_EQ(p.opacity(), expected) << alpha;
    }
    EXPECT_DOUBLE_EQ(p.opacity(), 1);
}

TEST(InkGradient, RunsFromTheFirstColourOppositeTheDirection)
{
    QPainterPath bar;
    bar.addRect(10, 10, 20, 80);
    struct Case {
        double degrees;
        QPoint first, last;
    };
    // The angles are checked by where the first and last colours lie: 90 runs from top to bottom,
    // 0 from left to right and 270 from bottom to top. Each sample sits one pixel inside the bar's
    // edge.
    for (const Case& c : {Case{90, {20, 11}, {20, 89}}, Case{0, {11, 50}, {29, 50}}, Case{270, {20, 89}, {20, 11}}}) {
        const QImage bitmap = Ink::bitmap({40, 100}, 1, [&](QPainter& p) {
            Ink::fillGradient(p, bar, c.degrees, {Qt::red, Qt::blue});
        });
        const QColor first = bitmap.pixelColor(c.first);
        const QColor last = bitmap.pixelColor(c.last);
        // The limits suit the short run across the bar: the centre of pixel 11 is 1.5 points into
        // 20, or 7.5 %, so red is still about 236 and blue about 19.
        EXPECT_GT(first.red(), 230) << c.degrees;
        EXPECT_LT(first.blue(), 25) << c.degrees;
        EXPECT_GT(last.blue(), 230) << c.degrees;
        EXPECT_EQ(qAlpha(bitmap.pixel(5, 50)), 0) << "paints only inside the path";
        EXPECT_EQ(qAlpha(bitmap.pixel(20, 95)), 0);
    }
}

TEST(InkGradient, ThreeColoursMeetInTheMiddle)
{
    QPainterPath bar;
    bar.addRect(0, 0, 100, 10);
    const QImage bitmap = Ink::bitmap({100, 10}, 1, [&](QPainter& p) {
        Ink::fillGradient(p, bar, 0, {Qt::red, Qt::green, Qt::blue});
    });
    // The centre of pixel 50 is at 50.5 of 100, so green is about 99 % and the next colour about 1
    // %, well inside the limits.
    const QColor middle = bitmap.pixelColor(50, 5);
    EXPECT_GT(middle.green(), 240);
    EXPECT_LT(middle.red(), 15);
    EXPECT_LT(middle.blue(), 15);
}

TEST(InkShadow, FallsBelowBlurredAndIgnoresThePlacingScale)
{
    // A 10-point square placed at scale 2 covers (10…30, 10…30); its shadow
    // is offset 10 points down and blurred by 4 points, not by 20 and 8.
    const auto draw = [](bool bounded) {
        return Ink::bitmap({60, 60}, 2, [&](QPainter& p) {
            Ink::Placed placed(p, 0, 0, 0, 2);
            const auto square = [](QPainter& q) { q.fillRect(QRectF(5, 5, 10, 10), Qt::red); };
            // The bounds are given in the placed coordinates, the same ones the square is drawn
            // in, not in canvas points.
            if (bounded)
                Ink::withShadow(p, Qt::black, {0, 10}, 4, QRectF(5, 5, 10, 10), square);
            else
                Ink::withShadow(p, Qt::black, {0, 10}, 4, square);
        });
    };
    // Both overloads face the same checks, so passing bounds may not change the visible result.
    for (bool bounded : {false, true}) {
        const QImage image = draw(bounded);
        // Takes canvas points and doubles them to reach pixels, unlike the direct pixel reads
        // nearby, where (40, 68) means point (20, 34).
        const auto alphaAt = [&](double x, double y) { return qAlpha(image.pixel(int(x * 2), int(y * 2))); };
        EXPECT_EQ(image.pixelColor(40, 40), QColor(Qt::red)) << "the shape over its shadow";
        EXPECT_GT(alphaAt(20, 34), 200) << "shadow under the shape";
        EXPECT_EQ(qRed(image.pixel(40, 68)), 0) << "shadow is black";
        // The shadow covers y 20 to 40, so 41 is one point past its edge: partly dark if blurred,
        // empty if sharp.
        EXPECT_GT(alphaAt(20, 41), 40) << "blurred past the edge";
        EXPECT_LT(alphaAt(20, 41), 200);
        // An offset enlarged by the placing scale would put the shadow at y 30 to 50, covering
        // this point.
        EXPECT_EQ(alphaAt(20, 47), 0) << "not offset 20 points";
        EXPECT_EQ(alphaAt(20, 4), 0) << "nothing above";
        EXPECT_GT(alphaAt(8.5, 25), 10) << "the blur spreads sideways";
        EXPECT_LT(alphaAt(8.5, 25), 128);
    }
}

// One blur width to compare with the exact Gaussian; sigma is half of it, so 40 means 20 points.
struct WideBlurCase {
    const char* name;
    double blur;  // points, at scale 1
};

class InkShadowWide : public testing::TestWithParam<WideBlurCase> {};

TEST_P(InkShadowWide, FollowsTheGaussianOfTheBlur)
{
    // A 300-point square in the middle of a 600-point canvas; outside it only
    // its shadow shows, the square's alpha spread by a Gaussian of σ = blur / 2.
    const double sigma = GetParam().blur / 2;
    const QImage image = Ink::bitmap({600, 600}, 1, [](QPainter& p) {
        Ink::withShadow(p, Qt::black, {0, 0}, GetParam().blur, QRectF(150, 150, 300, 300),
                        [](QPainter& q) { q.fillRect(QRectF(150, 150, 300, 300), Qt::red); });
    });
    // The cumulative normal distribution, written with erfc.
    const auto phi = [](double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); };
    // The share of a blurred 150 to 450 span that reaches one coordinate. At blur 40 and x 130.5
    // it is about 0.165, which gives an alpha near 42 half-way down the side.
    const auto cover = [&](double at) { return phi((450 - at) / sigma) - phi((150 - at) / sigma); };
    for (const QPoint point : {QPoint(130, 300), QPoint(100, 300), QPoint(60, 200), QPoint(120, 120), QPoint(300, 20)}) {
        // A Gaussian blur of a rectangle splits into x and y, so the two shares multiply. The
        // added 0.5 samples at the pixel's centre.
        const double expected = 255 * cover(point.x() + 0.5) * cover(point.y() + 0.5);
        EXPECT_NEAR(qAlpha(image.pixel(point)), expected, 4) << point.x() << "," << point.y();
    }
}

INSTANTIATE_TEST_SUITE_P(Blurs, InkShadowWide,
                         testing::Values(WideBlurCase{"narrow", 40}, WideBlurCase{"wide", 140},
                                         WideBlurCase{"wider", 300}),
                         [](const auto& info) { return std::string(info.param.name); });

// The peak memory of this process grows by at most `kib` while `work` runs.
::testing::AssertionResult peakGrowsAtMost(long kib, const std::function<void()>& work)
{
    // Returns the number of one line of the process status, in KiB, or −1 if the file or field
    // can't be read. The line holds the field name, padding, the number and a unit, hence the trim
    // and split.
    const auto status = [](const char* field) {
        QFile file(QStringLiteral("/proc/self/status"));
        if (!file.open(QIODevice::ReadOnly)) return -1L;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.startsWith(field)) return line.mid(int(std::strlen(field))).trimmed().split(' ').first().toLong();
        return -1L;
    };
    // Writing 5 to this file makes Linux reset the peak resident size to the current one;
    // otherwise an earlier, higher peak would hide what work adds.
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1) return ::testing::AssertionFailure() << "no peak reset";
    // Closing flushes the buffered byte, so the reset happens before the starting figure is read.
    reset.close();
    const long before = status("VmRSS:");
    work();
    const long peak = status("VmHWM:");
    if (before < 0 || peak < 0) return ::testing::AssertionFailure() << "no memory figures";
    if (peak - before > kib) return ::testing::AssertionFailure() << "peak grew by " << (peak - before) << " KiB";
    return ::testing::AssertionSuccess();
}

TEST(InkShadow, ABlurFarWiderThanTheCanvasNeedsNoHugeLayer)
{
    // A scroll-sized figure drawn 2000 times denser on a 1-pixel canvas: its
    // 5-point blur reaches some 15000 pixels, all of them outside the canvas.
    QImage image;
    // Allows 64 MiB. A layer even 15000 pixels square at 4 bytes a pixel would need about 900 MB,
    // so the blur must be limited to what can touch the canvas.
    EXPECT_TRUE(peakGrowsAtMost(64 * 1024, [&] {
        image = Ink::bitmap({1 / 2000.0, 1 / 2000.0}, 2000, [](QPainter& p) {
            Ink::withShadow(p, Qt::black, {0, 2}, 5, QRectF(0, 0, 1, 1),
                            [](QPainter& q) { q.fillRect(QRectF(0, 0, 1, 1), Qt::red); });
        });
    }));
    ASSERT_EQ(image.size(), QSize(1, 1));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::red));
}

TEST(InkShadow, LeavesThePainterAsItWas)
{
    QImage canvas(40, 40, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    p.translate(3, 4);
    p.setOpacity(0.5);
    p.setClipRect(0, 0, 30, 30);
    const QTransform before = p.transform();
    // The callback leaves its rotation and opacity changed on purpose; none of that may reach p
    // afterwards.
    Ink::withShadow(p, Qt::black, {0, 2}, 3, [](QPainter& q) {
        q.rotate(30);
        q.setOpacity(0.1);
        q.fillRect(0, 0, 5, 5, Qt::red);
    });
    EXPECT_EQ(p.transform(), before);
    EXPECT_DOUBLE_EQ(p.opacity(), 0.5);
    // The clip bounds are reported in logical coordinates, so they match the rectangle set earlier
    // only if clip and transform are both intact.
    EXPECT_EQ(p.clipBoundingRect(), QRectF(0, 0, 30, 30));
}

TEST(InkStroke, UsesRoundCapsInThePathsUnits)
{
    QPainterPath line;
    line.moveTo(10, 10);
    line.lineTo(30, 10);
    const QImage image = Ink::bitmap({40, 20}, 1, [&](QPainter& p) {
        Ink::Placed placed(p, 0, 0, 0, 1);
        Ink::stroke(p, line, Qt::black, 6);
    });
    EXPECT_GT(qAlpha(image.pixel(8, 10)), 200) << "the round cap reaches past the end";
    EXPECT_LT(qAlpha(image.pixel(7, 7)), 30) << "but is round, not square";
    // Half the width of 6 is added around the line from (10, 10) to (30, 10): x 7 to 33 and y 7 to
    // 13, hence 26 × 6 pixels.
    EXPECT_EQ(inkBounds(image, 129), QRect(7, 7, 26, 6));
}

// A text width, an optional limit and the factor expected; no limit means that nothing shrinks.
struct FitCase {
    const char* name;
    double width;
    std::optional<double> maxWidth;
    double factor;
};
void PrintTo(const FitCase& c, std::ostream* out) { *out << c.name; }

class FitFactor : public testing::TestWithParam<FitCase> {};

TEST_P(FitFactor, ShrinksOnlyWhatIsTooWide)
{
    EXPECT_DOUBLE_EQ(Ink::fitFactor(GetParam().width, GetParam().maxWidth), GetParam().factor);
}

// 776 against 388 halves. UnderOnePoint stays at 1 although 0.5 exceeds its limit of 0.1, and
// Empty shows that a zero width gives 1 and not a division by zero.
INSTANTIATE_TEST_SUITE_P(Ink, FitFactor,
                         testing::Values(FitCase{"TwiceTooWide", 776, 388, 0.5}, FitCase{"Narrow", 100, 388, 1},
                                         FitCase{"UnderOnePoint", 0.5, 0.1, 1}, FitCase{"Exactly", 388, 388, 1},
                                         FitCase{"NoLimit", 9000, std::nullopt, 1}, FitCase{"Empty", 0, 10, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InkText, KerningWidensEveryCharacter)
{
    const QFont font = Ink::systemFont(16);
    const double plain = Ink::measure("ABCD", {font, Qt::black}).width();
    const double kerned = Ink::measure("ABCD", {font, Qt::black, 2}).width();
    // Two extra points for each of four characters make 8, so the last character is widened as
    // well.
    EXPECT_NEAR(kerned - plain, 8, 0.5);
    EXPECT_NEAR(Ink::measure("ABCD", {font, Qt::black}).height(), QFontMetricsF(font).height(), 1e-9);
    EXPECT_GT(Ink::measure("office", {font, Qt::black, 0, false}).width(), 0);
}

TEST(InkText, IsCentredOnItsAnchorAndShrunkToFit)
{
    const Ink::TextStyle style{Ink::systemFont(20), Qt::black};
    const QString line = "HHHHHHHHHHHH";
    const double width = Ink::measure(line, style).width();
    const auto inkOf = [&](std::optional<double> maxWidth) {
        return inkBounds(Ink::bitmap({400, 100}, 1, [&](QPainter& p) { Ink::centredText(p, line, 200, 50, style, maxWidth); }), 101);
    };
    const QRect full = inkOf(std::nullopt);
    // A limit of half the natural width should halve the line in both directions, since the text
    // is scaled and not squeezed.
    const QRect half = inkOf(width / 2);
    EXPECT_NEAR(full.center().x(), 200, 2);
    EXPECT_NEAR(full.center().y(), 50, 4);  // capitals sit a little above the box centre
    EXPECT_NEAR(half.center().x(), 200, 2);
    EXPECT_NEAR(double(half.width()) / full.width(), 0.5, 0.05);
    // The tolerance is wider than for the width because capitals are only some pixels high, so a
    // single pixel of rounding weighs more.
    EXPECT_NEAR(double(half.height()) / full.height(), 0.5, 0.1);
}

TEST(InkSparkle, IsTwoTallAndAboutOnePointSixWide)
{
    const QRectF bounds = sparklePath().boundingRect();
    EXPECT_NEAR(bounds.height(), 2, 1e-9);
    EXPECT_NEAR(bounds.width(), 1.58, 1e-9);
    // Radius 10 scales the unit path, 2 high and 1.58 wide, to 20 by 15.8 points around (20, 20).
    const QImage image = Ink::bitmap({40, 40}, 1, [](QPainter& p) { Ink::sparkle(p, 20, 20, 10, Qt::black); });
    const QRect box = inkBounds(image);
    EXPECT_NEAR(box.height(), 20, 2);
    EXPECT_NEAR(box.width(), 15.8, 2);
    // QRect::center works on whole pixels: rows 10 to 29 give 19, although the drawn centre is at
    // 20.
    EXPECT_EQ(box.center(), QPoint(19, 19));
    EXPECT_GT(qAlpha(image.pixel(20, 20)), 250);
    EXPECT_EQ(qAlpha(image.pixel(25, 15)), 0) << "concave sides";
}

}  // namespace
}  // namespace lumora
