#include "art/sprites.h"

#include "art/ink.h"

#include "tests/support/pixels.h"
#include "tests/support/image_difference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace lumora {
namespace {

using test::inkBounds;

// A sprite drawn in its own space, placed at the centre of a canvas.
QImage drawn(QSizeF size, double scale, const std::function<void(QPainter&)>& sprite)
{
    return Ink::bitmap(size, scale, [&](QPainter& p) {
        Ink::Placed placed(p, size.width() / 2, size.height() / 2);
        sprite(p);
    });
}

TEST(PacketImage, IsTheClosedEnvelopeAtTwiceThePointSize)
{
    // The envelope's canvas of 114 × 150 points at 2 pixels per point gives 228 × 300.
    const QImage& packet = Ink::packetImage();
    EXPECT_EQ(packet.size(), QSize(228, 300));
    EXPECT_DOUBLE_EQ(packet.devicePixelRatio(), 2);
    EXPECT_EQ(&packet, &Ink::packetImage()) << "made once";
}

TEST(PacketImage, CoincidesWithADirectDraw)
{
    for (double scale : {2.0, 1.0, 1.5}) {
        const QImage direct = Ink::bitmap({114, 150}, scale, [](QPainter& p) {
            Ink::Placed placed(p, 57, 75);
            Ink::envelope(p, false);
        });
        const QImage cached = Ink::bitmap({114, 150}, scale, [](QPainter& p) {
            p.drawImage(QRectF(0, 0, 114, 150), Ink::packetImage());
        });
        const test::ImageDifference d = test::difference(direct, cached);
        EXPECT_LT(d.mean, scale == 2 ? 0.5 : 3.0) << scale;
        if (scale == 2) {
            EXPECT_LE(d.largest(), 2);
        }
    }
}

TEST(Envelope, OpenShowsTheBackFlapAndLetterAboveTheBody)
{
    const auto envelope = [](bool open) {
        return drawn({140, 220}, 1, [open](QPainter& p) { Ink::envelope(p, open); });
    };
    const QImage closed = envelope(false);
    const QImage open = envelope(true);
    // Canvas centre (70, 110) is the envelope's (0, 0).
    // The closed flap lies inside the body's clip, so the body is the top edge.
    EXPECT_NEAR(inkBounds(closed, 129).top(), 110 - 65, 1);
    EXPECT_NEAR(inkBounds(open, 129).top(), 110 - 97, 1) << "the back flap reaches y −96";
    EXPECT_NEAR(inkBounds(closed, 129).width(), 100, 2);
    EXPECT_NEAR(inkBounds(open, 129).width(), 100, 2);
    // The letter card shows above the notch; the closed envelope has its flap there.
    const QColor letter = open.pixelColor(70 - 30, 110 - 70);
    // The sample is pixel (40, 40), about five rows above the closed envelope's top edge at 45.
    // High green and blue tell the pale card from red paper.
    EXPECT_GT(letter.green(), 230);
    EXPECT_GT(letter.blue(), 190);
}

TEST(Envelope, OpenSealSitsLowerAndHasNoBlossom)
{
    const QImage closed = drawn({140, 220}, 2, [](QPainter& p) { Ink::envelope(p, false); });
    const QImage open = drawn({140, 220}, 2, [](QPainter& p) { Ink::envelope(p, true); });
    // The factor 2 is the bitmap's scale: the sprite's (0, −20.5) reads pixel (140, 179).
    const auto at = [](const QImage& image, double x, double y) { return image.pixelColor(int((70 + x) * 2), int((110 + y) * 2)); };
    // Just inside the top of the seal disc: gold when the seal is at 2, red face when at 10.
    EXPECT_GT(at(closed, 0, -20.5).green(), 150);
    // −20.5 is 22.5 from a seal centred at 2 but 30.5 from one centred at 10; for 32.5 below, the
    // distances are the other way round.
    EXPECT_LT(at(open, 0, -20.5).green(), 100);
    // The bottom of the open seal, where the closed envelope shows its face.
    EXPECT_GT(at(open, 0, 32.5).green(), 150);
    EXPECT_LT(at(closed, 0, 32.5).green(), 100);
    // The blossom's upper petal at (0, 42 − 4.5), honey, only when closed.
    EXPECT_GT(at(closed, 0, 37.5).green(), 190);
    EXPECT_LT(at(open, 0, 37.5).green(), 150);
}

TEST(Coin, HasRadiusRAndATurningHole)
{
    const QImage small = drawn({80, 80}, 1, [](QPainter& p) { Ink::coin(p, 0, 0, 12, 0); });
    const QImage large = drawn({80, 80}, 1, [](QPainter& p) { Ink::coin(p, 0, 0, 24, 0); });
    const QRect s = inkBounds(small, 129);
    const QRect l = inkBounds(large, 129);
    EXPECT_EQ(s, QRect(28, 28, 24, 26)) << "disc of radius 12, rim 2 lower";
    // The rim grows with the radius: at 24 it hangs 4 lower, so the box is 48 wide and 52 high.
    EXPECT_EQ(l, QRect(16, 16, 48, 52));

    const QImage straight = drawn({40, 40}, 4, [](QPainter& p) { Ink::coin(p, 0, 0, 12, 0); });
    const QImage turned = drawn({40, 40}, 4, [](QPainter& p) { Ink::coin(p, 0, 0, 12, std::numbers::pi / 4); });
    const auto at = [](const QImage& image, double x, double y) { return image.pixelColor(int((20 + x) * 4), int((20 + y) * 4)); };
    const QColor hole(145, 53, 26);
    // (2.4, 2.4) lies in the corner of the upright square hole and outside it after a turn of 45°;
    // (0, 3.6) is the reverse. Comparing exact colours needs samples clear of the blended edge.
    EXPECT_EQ(at(straight, 2.4, 2.4), hole) << "square corner";
    EXPECT_NE(at(turned, 2.4, 2.4), hole);
    EXPECT_EQ(at(turned, 0, 3.6), hole) << "diamond point";
    EXPECT_NE(at(straight, 0, 3.6), hole);
}

TEST(Blossom, HasFivePetalsFromStraightUp)
{
    const QImage image = drawn({60, 60}, 2, [](QPainter& p) { Ink::blossom(p, 0, 0, 20, Qt::blue, Qt::red); });
    const auto at = [&](double angle, double distance) {
        // angle 0 is up (−y), turning clockwise
        return image.pixelColor(int((30 + distance * std::sin(angle)) * 2), int((30 - distance * std::cos(angle)) * 2));
    };
    // Petals stand 72° apart with the gaps halfway, at 36°. The first petal is read 16 above the
    // centre, at pixel (60, 28).
    for (int i = 0; i < 5; ++i) {
        const double petal = i * 0.4 * std::numbers::pi;
        EXPECT_EQ(at(petal, 16), QColor(Qt::blue)) << "petal " << i;
        EXPECT_EQ(at(petal + 0.2 * std::numbers::pi, 19).alpha(), 0) << "gap after petal " << i;
        EXPECT_EQ(at(petal, 8), QColor(Qt::red)) << "stamen " << i;
    }
    EXPECT_EQ(at(0, 0), QColor(Qt::red)) << "heart";
    EXPECT_NEAR(inkBounds(image, 129).top(), (30 - 21) * 2, 1) << "petals reach 1.05 r";
}

TEST(Scales, StaysInsideItsRectangleAndShiftsEveryOtherRow)
{
    const QRectF rect(10, 10, 200, 100);
    QTransform after;
    const QImage image = Ink::bitmap({220, 120}, 1, [&](QPainter& p) {
        Ink::scales(p, rect, 40, Qt::black);
        after = p.transform();
        // A clip left behind would cut off whatever the caller paints next.
        EXPECT_FALSE(p.hasClipping());
    });
    EXPECT_TRUE(rect.toRect().contains(inkBounds(image)));
    // Rows every 19.2; arcs end on their row at x ± 13.6 and x ± 18.4, with
    // x = 0, 40, … on even rows and −20, 20, … on odd ones.
    const auto ink = [&](double x, double y) { return qAlpha(image.pixel(int(10 + x), int(10 + y))) > 100; };
    // Row 38.4 is 2 × 19.2, an even one, where 26.4 is 40 − 13.6. Row 19.2 is odd, where 33.6 is
    // 20 + 13.6. Each of these points is empty on the other kind of row; the last two checks
    // repeat the pattern on rows 3 and 4.
    EXPECT_TRUE(ink(26.4, 38.4));
    EXPECT_FALSE(ink(33.6, 38.4));
    EXPECT_TRUE(ink(33.6, 19.2));
    EXPECT_FALSE(ink(26.4, 19.2));
    EXPECT_TRUE(ink(33.6, 57.6));
    EXPECT_TRUE(ink(26.4, 76.8));
}

// With a step of zero neither arcs nor rows would advance, so the call has to return and leave the
// bitmap empty.
TEST(Scales, ZeroStepDrawsNothing)
{
    const QImage image = Ink::bitmap({50, 50}, 1, [](QPainter& p) { Ink::scales(p, QRectF(0, 0, 50, 50), 0, Qt::black); });
    EXPECT_TRUE(inkBounds(image).isEmpty());
}

}  // namespace
}  // namespace lumora
