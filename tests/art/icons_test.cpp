#include "art/icons.h"
#include "art/ink.h"

#include "tests/support/pixels.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

namespace lumora {
namespace {

using test::inkBounds;

QImage icon(double size, double scale = 1)
{
    return Ink::bitmap(QSizeF(size, size), scale, [&](QPainter& p) { Ink::appIcon(p, size); });
}

TEST(AppIcon, TheTileIsInsetAndCastsItsShadowBelow)
{
    const QImage image = icon(128);
    ASSERT_EQ(image.size(), QSize(128, 128));
    // The tile spans 840/1024 of the side, 11.5 points in from each edge.
    const QRect tile = inkBounds(image, 250);
    EXPECT_EQ(tile.left(), 12);
    EXPECT_EQ(tile.top(), 12);
    EXPECT_EQ(tile.right(), 115);
    EXPECT_EQ(tile.bottom(), 115);
    // Outside the tile only the shadow shows: offset 2.56 down, blur 3.33.
    const int below = qAlpha(image.pixel(64, 118));
    const int above = qAlpha(image.pixel(64, 9));
    EXPECT_GT(below, 10);
    EXPECT_LT(below, 120);
    EXPECT_LT(above, below / 2);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(127, 127)), 0);
}

TEST(AppIcon, ScalesItsDesignToTheAskedSize)
{
    const QImage large = icon(512, 2);
    ASSERT_EQ(large.size(), QSize(1024, 1024));
    const QRect tile = inkBounds(large, 250);
    EXPECT_NEAR(tile.left(), 92, 1);
    EXPECT_NEAR(tile.right() + 1, 932, 1);
    // The envelope's red body lies right of and below its seal.
    const QColor middle = large.pixelColor(700, 650);
    EXPECT_GT(middle.red(), 150);
    EXPECT_LT(middle.green(), 120);
}

TEST(Cloud, StaysWithinItsFigureAtItsScaleAndWidth)
{
    // Unit figure: x from the dot at −98 (radius 2.3) to the line end at 88,
    // y from the curl's top near −36 to the base line at 25.
    const QImage image = Ink::bitmap(QSizeF(300, 120), 1, [](QPainter& p) {
        Ink::cloud(p, 150, 60, 1.35, QColor(201, 135, 46), 2.6);
    });
    const QRect box = inkBounds(image, 64);
    ASSERT_FALSE(box.isEmpty());
    EXPECT_NEAR(box.left(), 150 - 100.3 * 1.35, 2);
    EXPECT_NEAR(box.right() + 1, 150 + (88 + 1.3) * 1.35, 2);
    EXPECT_NEAR(box.bottom() + 1, 60 + (25 + 1.3) * 1.35, 2);
    EXPECT_LT(box.top(), 60 - 30 * 1.35);
    EXPECT_GT(box.top(), 60 - 40 * 1.35);
    // The dot stands apart in the ink's colour.
    const QColor dot = image.pixelColor(int(150 - 98 * 1.35), int(60 + 15 * 1.35));
    EXPECT_EQ(dot.alpha(), 255);
    EXPECT_NEAR(dot.red(), 201, 2);
    EXPECT_NEAR(dot.green(), 135, 2);
}

}  // namespace
}  // namespace lumora
