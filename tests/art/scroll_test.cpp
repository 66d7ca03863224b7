#include "art/ink.h"
#include "art/scroll.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QRect>

#include <vector>

namespace lumora {
namespace {

// A scroll 60 × 600 points, the size of the worked example, at one pixel per point.
constexpr double width = 60;
constexpr double height = 600;

QImage drawScroll(const QString& text, Language language = Language::simplified)
{
    return Ink::bitmap({width, height}, 1, [&](QPainter& p) {
        Ink::scroll(p, text, QRectF(0, 0, width, height), language);
    });
}

// Where the text is: the pixels that differ from the same scroll without text.
struct Text {
    std::vector<QPoint> pixels;
    QRect bounds;
};

Text textOf(const QImage& image, const QImage& blank)
{
    Text text;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb a = image.pixel(x, y);
            const QRgb b = blank.pixel(x, y);
            const int difference =
                std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
            if (difference > 60) {
                text.pixels.push_back({x, y});
                text.bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return text;
}

const QImage& blankScroll()
{
    static const QImage blank = drawScroll(QString());
    return blank;
}

TEST(ScrollTest, PaperRulesAndOrnamentsWithoutText)
{
    const QImage& blank = blankScroll();
    ASSERT_EQ(blank.size(), QSize(60, 600));
    // The paper is red, darker at the left than at the right.
    const QColor left = blank.pixelColor(10, 300);
    const QColor right = blank.pixelColor(50, 300);
    EXPECT_GT(left.red(), 120);
    EXPECT_LT(left.green(), 60);
    EXPECT_LT(left.red(), right.red());
    // A honey blossom petal just above the top ornament's heart (0.56 × 60 = 33.6 points down).
    const QColor petal = blank.pixelColor(30, 27);
    EXPECT_GT(petal.red(), 230);
    EXPECT_GT(petal.green(), 180);
    // The bottom ornament mirrors it at 600 − 33.6.
    EXPECT_GT(blank.pixelColor(30, 559).green(), 180);
    // Nothing but the paper in the middle of the band.
    EXPECT_LT(blank.pixelColor(30, 300).green(), 60);
}

TEST(ScrollTest, ChineseTextTakesOneCellPerCharacter)
{
    const QString line = QStringLiteral("春回大地福满门");
    const Text text = textOf(drawScroll(line), blankScroll());
    ASSERT_FALSE(text.pixels.empty());
    // Band 480 points from y 60, cells of 480 / 7; font size min(0.84 × cell, 0.64 × 60) = 38.4.
    const double cell = 480.0 / 7;
    std::vector<int> inCell(7, 0);
    std::vector<double> sumX(7, 0);
    for (const QPoint& pixel : text.pixels) {
        const int k = static_cast<int>((pixel.y() + 0.5 - 60) / cell);
        ASSERT_GE(k, 0) << "text above the band at y " << pixel.y();
        ASSERT_LT(k, 7) << "text below the band at y " << pixel.y();
        ++inCell[k];
        sumX[k] += pixel.x() + 0.5;
    }
    for (int k = 0; k < 7; ++k) {
        SCOPED_TRACE(k);
        EXPECT_GT(inCell[k], 40);
        EXPECT_NEAR(sumX[k] / inCell[k], 30, 4);  // centred across the scroll
    }
    // Glyphs of size 38.4 are about as tall as a cell is wide, no more.
    EXPECT_GT(text.bounds.width(), 25);
    EXPECT_LE(text.bounds.width(), 45);
}

TEST(ScrollTest, FirstUprightCharacterIsCentredInItsCell)
{
    // One square character alone: cell 480, font size 38.4, anchor y = 60 + 240 − 1.344.
    const Text text = textOf(drawScroll(QStringLiteral("口")), blankScroll());
    ASSERT_FALSE(text.bounds.isNull());
    const QPointF centre = QRectF(text.bounds).center();
    EXPECT_NEAR(centre.x(), 30, 3);
    EXPECT_NEAR(centre.y(), 298.7, 6);
    EXPECT_LT(text.bounds.height(), 45);
}

TEST(ScrollTest, MixedTextIsSetUprightLatinLettersIncluded)
{
    // "AB福": three cells of 160 points, each holding one character.
    const Text text = textOf(drawScroll(QStringLiteral("AB福")), blankScroll());
    std::vector<int> inCell(3, 0);
    for (const QPoint& pixel : text.pixels) {
        const int k = static_cast<int>((pixel.y() + 0.5 - 60) / 160);
        ASSERT_GE(k, 0);
        ASSERT_LT(k, 3);
        ++inCell[k];
    }
    for (int k = 0; k < 3; ++k) {
        EXPECT_GT(inCell[k], 30) << k;
    }
    EXPECT_LT(text.bounds.width(), 45);  // an upright letter, not a turned line
}

TEST(ScrollTest, LatinTextRunsAsOneTurnedLineAlongTheBand)
{
    const Text text = textOf(drawScroll(QStringLiteral("Good fortune")), blankScroll());
    ASSERT_FALSE(text.bounds.isNull());
    // A long thin run down the middle of the scroll, centred on h / 2.
    EXPECT_GT(text.bounds.height(), 4 * text.bounds.width());
    EXPECT_NEAR(QRectF(text.bounds).center().y(), 300, 4);
    EXPECT_NEAR(QRectF(text.bounds).center().x(), 30, 6);
    EXPECT_GE(text.bounds.top(), 60);
    EXPECT_LE(text.bounds.bottom(), 540);
    // Letters of size 0.55 × 60 = 33: their turned height fits the width of the scroll.
    EXPECT_LT(text.bounds.width(), 40);
}

TEST(ScrollTest, TurnedLineHasTheTopsOfItsLettersToTheRight)
{
    // A T's bar is at its top: turned clockwise, the bar is the right edge of the ink.
    const Text text = textOf(drawScroll(QStringLiteral("TTTT")), blankScroll());
    ASSERT_FALSE(text.pixels.empty());
    double sumX = 0;
    for (const QPoint& pixel : text.pixels) {
        sumX += pixel.x() + 0.5;
    }
    EXPECT_GT(sumX / static_cast<double>(text.pixels.size()), QRectF(text.bounds).center().x() + 2);
}

TEST(ScrollTest, LongTurnedLineShrinksToTheBand)
{
    const Text text =
        textOf(drawScroll(QStringLiteral("Wishing you health, wealth and happiness all year")), blankScroll());
    ASSERT_FALSE(text.bounds.isNull());
    // The band is 480 points long; the shrunk line spans nearly all of it and no more.
    EXPECT_GE(text.bounds.top(), 58);
    EXPECT_LE(text.bounds.bottom(), 542);
    EXPECT_GT(text.bounds.height(), 440);
    EXPECT_LT(text.bounds.width(), 30);
}

TEST(ScrollTest, ScriptChoosesTheChineseFace)
{
    // The same character takes the strokes of its script: 骨 is drawn differently in SC and TC faces.
    const QImage simplified = drawScroll(QStringLiteral("骨"), Language::simplified);
    const QImage traditional = drawScroll(QStringLiteral("骨"), Language::traditional);
    EXPECT_FALSE(textOf(simplified, blankScroll()).pixels.empty());
    EXPECT_NE(simplified, traditional);
}

TEST(ScrollTest, DrawsInsideItsRectangleAndLeavesThePainterAsItWas)
{
    const QImage image = Ink::bitmap({200, 700}, 1, [](QPainter& p) {
        const QTransform before = p.transform();
        Ink::scroll(p, QStringLiteral("福"), QRectF(100, 40, 60, 600), Language::simplified);
        EXPECT_EQ(p.transform(), before);
        EXPECT_DOUBLE_EQ(p.opacity(), 1);
        EXPECT_FALSE(p.hasClipping());
    });
    // Opaque paper inside the rectangle, nothing left of it; the shadow falls only a few points beyond.
    EXPECT_EQ(qAlpha(image.pixel(130, 340)), 255);
    EXPECT_EQ(qAlpha(image.pixel(80, 340)), 0);
    EXPECT_EQ(qAlpha(image.pixel(130, 20)), 0);
    EXPECT_GT(qAlpha(image.pixel(130, 641)), 0);  // 2 points of shadow below
}

TEST(ScrollTest, TooShortForItsBandShowsNoText)
{
    // Taller than wide but shorter than two widths: no band, so no text, and nothing mirrored.
    for (const QString& line : {QStringLiteral("福"), QStringLiteral("Luck")}) {
        const QImage withText = Ink::bitmap({60, 100}, 1, [&](QPainter& p) {
            Ink::scroll(p, line, QRectF(0, 0, 60, 100), Language::simplified);
        });
        const QImage blank = Ink::bitmap({60, 100}, 1, [](QPainter& p) {
            Ink::scroll(p, QString(), QRectF(0, 0, 60, 100), Language::simplified);
        });
        EXPECT_EQ(withText, blank) << line.toStdString();
    }
}

}  // namespace
}  // namespace lumora
