/*
 * Paints a unit square through Ink::drawInBands onto an image 8 pixels wide, then checks how many
 * times the callback ran and, where the figure can be painted, that the bottom row is red.
 */
#include "art/sprite_cache.h"

#include <gtest/gtest.h>

#include <ostream>

namespace lumora {
namespace {

struct BandCase {
    const char* name;
    int rows;      // of the target image
    double scale;  // of the figure, 0…1 point square
    int bands;
    bool painted;  // beyond some scale Qt's rasteriser gives up on the figure

    friend void PrintTo(const BandCase& c, std::ostream* os) { *os << c.name; }
};

class DrawInBands : public testing::TestWithParam<BandCase> {};

TEST_P(DrawInBands, CoversOnlyTheTargetsRows)
{
    QImage image(8, GetParam().rows, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.scale(GetParam().scale, GetParam().scale);
    int calls = 0;
    Ink::drawInBands(p, QRectF(0, 0, 1, 1), [&](QPainter& q) {
        ++calls;
        q.fillRect(QRectF(0, 0, 1, 1), Qt::red);
    });
    p.end();
    EXPECT_EQ(calls, GetParam().bands);
    if (GetParam().painted) {
        EXPECT_EQ(image.pixelColor(7, GetParam().rows - 1), QColor(Qt::red)) << "the last row";
    }
}

// The call count follows the image's rows, not the figure's size: a million-fold scale on 10 rows
// still takes one call. If bands are equally high, 50 to 64 rows each would fit both 100 rows in 2
// calls and 130 in 3.
INSTANTIATE_TEST_SUITE_P(Scales, DrawInBands,
                         testing::Values(BandCase{"fitsTheImage", 100, 100, 2, true},
                                         BandCase{"millionTimesTheImage", 10, 1e6, 1, true},
                                         BandCase{"pastDoublePrecision", 130, 1e300, 3, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumora
