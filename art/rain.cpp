#include "art/rain.h"

#include "art/ink.h"
#include "art/sprites.h"
#include "raster/sprite_cache.h"

#include <QTransform>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumora::Ink {
namespace {

constexpr double burstLife = 0.92;     // seconds
constexpr double burstFade = 3;        // alpha per second left
constexpr int recentCatches = 12;
constexpr double cardLife = 2.15;      // seconds
constexpr double cardFade = 3.5;       // alpha per second left
constexpr double counterOffset = 33;   // points above the bottom edge
// Antialiasing and the rounding of sprites to whole device pixels reach a
// little past each figure's own box (points).
constexpr double slack = 2;
// The packet image (−57, −75, 114, 150) and the twinkle at (61, −36), at
// most 9 across: 0.79 × 9 to its right, 9 above; about the packet's centre,
// before its pose's turn and scale.
constexpr QRectF envelopeBox(-57, -75, 61 + 0.79 * 9 + 57, 150);
// The counter's pill about its centre.
constexpr QRectF counterBox(-101, -18, 202, 36);

// What a falling packet paints, in points of the view.
QRectF packetBox(const Pose& pose)
{
    QTransform t;
    t.translate(pose.center.x, pose.center.y);
    t.rotateRadians(pose.angle);
    t.scale(pose.width / 100, pose.width / 100);
    return t.mapRect(envelopeBox).adjusted(-slack, -slack, slack, slack);
}

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The figures of a burst and of the blessing card, drawn either from their
// paths or from sprites of the same pixels.
class Figures {
public:
    virtual ~Figures() = default;
    // The open envelope at scale pulse × size in the current space.
    virtual void openEnvelope(QPainter& p, double pulse, double size) = 0;
    virtual void coin(QPainter& p, double x, double y, double r, double angle) = 0;
    virtual void card(QPainter& p, const Wish& wish, Language language) = 0;
    // The packet image in the rectangle (−57, −75, 114, 150) of the current
    // space, which the envelope's placing turned by `angle`; `still` when
    // that turn stays the same from frame to frame.
    virtual void packet(QPainter& p, double angle, bool still) = 0;
    // A burst's sparkle: scale 11, honey, not turned.
    virtual void burstSparkle(QPainter& p, double x, double y) = 0;
};

void blessingCard(QPainter& p, const Wish& wish, Language language)
{
    QPainterPath plate;
    plate.addRoundedRect(QRectF(-210, -39, 420, 78), 16, 16);
    withShadow(p, withAlpha(Qt::black, 0.3), {0, 4}, 9, plate.boundingRect(),
               [&](QPainter& q) { q.fillPath(plate, paper()); });
    QPainterPath rim;
    rim.addRoundedRect(QRectF(-206, -35, 412, 70), 12, 12);
    stroke(p, rim, gold(), 1.4);
    centredText(p, fromUtf8(wish.chinese(language)), 0, -13,
                {chineseFont(24, language), wine(), 1.2, false}, 388);
    centredText(p, fromUtf8(wish.english), 0, 14, {namedFont("Georgia-Italic", 16), jade()}, 382);
}

class DirectFigures final : public Figures {
public:
    void openEnvelope(QPainter& p, double pulse, double size) override
    {
        Placed placed(p, 0, 0, 0, pulse * size);
        envelope(p, true);
    }
    void coin(QPainter& p, double x, double y, double r, double angle) override { Ink::coin(p, x, y, r, angle); }
    void card(QPainter& p, const Wish& wish, Language language) override { blessingCard(p, wish, language); }
    void packet(QPainter& p, double, bool) override { p.drawImage(QRectF(-57, -75, 114, 150), packetImage()); }
    void burstSparkle(QPainter& p, double x, double y) override { sparkle(p, x, y, 11, honey()); }
};

// Sprites are keyed by everything that changes their pixels. The pulse is
// snapped to steps of 1/200 (under half a pixel at the largest envelope) and
// alpha to 1/32 above the wanted value, the rest applied as plain opacity.
class CachedFigures final : public Figures {
public:
    void openEnvelope(QPainter& p, double pulse, double size) override
    {
        if (!uprightTransform(p)) return direct_.openEnvelope(p, pulse, size);
        const double snapped = std::round(pulse * 200) / 200;
        const double scale = p.deviceTransform().m11() * snapped * size;
        draw(p, [&](int level) {
            // Room for the back flap (y −96) and for the body's shadow.
            return cache_.get(openEnvelopeKind, 0, scale, ratio(p), level, QRectF(-52, -98, 104, 165), 14,
                              [](QPainter& q) { envelope(q, true); });
        });
    }

    void coin(QPainter& p, double x, double y, double r, double angle) override
    {
        if (!uprightTransform(p)) return direct_.coin(p, x, y, r, angle);
        const double units = p.deviceTransform().m11();
        const double alpha = p.opacity();
        const int level = SpriteCache::levelFor(alpha);
        if (level == 0) return;
        const Sprite sprite = cache_.get(coinKind, std::llround(r * 64), units * r / 12, ratio(p), level,
                                         QRectF(-12.6, -12.6, 25.2, 27.2), 1.5,
                                         [](QPainter& q) { Ink::coin(q, 0, 0, 12, 0); });
        // The coin turns, so this copy is resampled: one small rotated image.
        Placed placed(p, x, y, angle, 1 / units);
        p.setOpacity(alpha / SpriteCache::alphaOf(level));
        // The sprite's border is transparent, so antialiasing the edges of
        // the turned rectangle changes nothing but costs the slow span path.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.drawImage(QPointF(-sprite.origin.x(), -sprite.origin.y()), sprite.image);
    }

    void card(QPainter& p, const Wish& wish, Language language) override
    {
        if (!uprightTransform(p)) return direct_.card(p, wish, language);
        // Wishes live in a constant table: the address of a text names its row.
        const auto variant = static_cast<int64_t>(reinterpret_cast<intptr_t>(wish.english.data())) * 4 +
                             static_cast<int>(language);
        const double scale = p.deviceTransform().m11();
        const double alpha = p.opacity();
        const int level = SpriteCache::levelFor(alpha);
        if (level == 0) return;
        // Glyphs land on whole pixels: only the card's exact sub-pixel
        // offset (to 1/64) rounds each of them as a direct draw would.
        const Sprite sprite = cache_.get(cardKind, variant, scale, ratio(p), level, QRectF(-210, -39, 420, 78), 20,
                                         [&](QPainter& q) { blessingCard(q, wish, language); }, phaseOf(p, 64));
        blitAtPhase(p, sprite, alpha / SpriteCache::alphaOf(level));
    }

    void packet(QPainter& p, double placed, bool still) override
    {
        // Every envelope has a size of its own and a swinging one meets each
        // turn about once at 2x (twice at 1x): making its sprites costs more
        // than they save. A still one reuses its sprite all its life.
        if (!still) return packetInBands(p);
        // A turned sprite matches a draw that only turns, scales evenly and
        // moves; anything else (a turned, mirrored or sheared canvas, or no
        // smoothing) is drawn as it was.
        const QTransform t = p.deviceTransform();
        const double scale = std::hypot(t.m11(), t.m12());
        const double angle = std::atan2(t.m12(), t.m11());
        const bool turnOnly = t.type() <= QTransform::TxRotate && std::abs(t.m22() - t.m11()) < 1e-9 &&
                              std::abs(t.m21() + t.m12()) < 1e-9;
        if (!turnOnly || !(scale > 0) || !(std::abs(angle - placed) < 1e-9) ||
            !p.testRenderHint(QPainter::SmoothPixmapTransform))
            return packetInBands(p);
        // Its turn and place never change, so the sprite is made at exactly
        // both (to 1/64 pixel): the copy has the pixels of the draw.
        const auto turn = static_cast<int64_t>(std::llround(angle * turnUnit));
        QTransform turned;
        turned.rotateRadians(angle);
        const Sprite sprite = cache_.get(packetKind, turn, scale, ratio(p), SpriteCache::alphaLevels,
                                         turned.mapRect(packetContent()), 0, [&](QPainter& q) {
                                             q.rotate(angle * 180 / std::numbers::pi);
                                             packetInBands(q);
                                         }, phaseOf(p, 64));
        // Opacity at the copy gives the pixels a draw at that opacity gives.
        blitAtPhase(p, sprite, p.opacity());
    }

    void burstSparkle(QPainter& p, double x, double y) override
    {
        if (!uprightTransform(p)) return direct_.burstSparkle(p, x, y);
        const double alpha = p.opacity();
        const int level = SpriteCache::levelFor(alpha);
        if (level == 0) return;
        // Small and sharp: placed to within a quarter pixel rather than snapped.
        Saved saved(p);
        p.translate(x, y);
        const Sprite sprite = cache_.get(sparkleKind, 0, p.deviceTransform().m11(), ratio(p), level,
                                         QRectF(-9, -12, 18, 24), 0.5,
                                         [&](QPainter& q) { sparkle(q, 0, 0, 11, honey()); }, phaseOf(p, 4));
        blitAtPhase(p, sprite, alpha / SpriteCache::alphaOf(level));
    }

private:
    enum Kind { openEnvelopeKind = 1, coinKind, cardKind, sparkleKind, packetKind };

    static constexpr double turnUnit = 1LL << 40;  // sprites per radian of turn

    // Where the packet image has ink, in envelope space.
    static const QRectF& packetContent()
    {
        static const QRectF content = [] {
            const QImage& image = packetImage();
            // One pixel more: smoothing reaches a neighbour's ink.
            const QRectF pixels = QRectF(inkBounds(image)).adjusted(-1, -1, 1, 1);
            const double k = image.width() / 114.0;
            return QRectF(pixels.left() / k - 57, pixels.top() / k - 75, pixels.width() / k, pixels.height() / k);
        }();
        return content;
    }

    static void packetInBands(QPainter& p)
    {
        Saved saved(p);
        // The packet image has a transparent border: see coin().
        p.setRenderHint(QPainter::Antialiasing, false);
        const QRectF rect(-57, -75, 114, 150);
        drawInBands(p, rect, [&](QPainter& q) { q.drawImage(rect, packetImage()); });
    }

    static double ratio(const QPainter& p) { return p.device()->devicePixelRatioF(); }

    template <typename Make>
    void draw(QPainter& p, Make make)
    {
        const double alpha = p.opacity();
        const int level = SpriteCache::levelFor(alpha);
        if (level == 0) return;
        blit(p, make(level), alpha / SpriteCache::alphaOf(level));
    }

    SpriteCache cache_;
    DirectFigures direct_;

public:
    void release() { cache_.clear(); }
    std::size_t bytes() { return cache_.bytes(); }
};

// A burst `age` seconds after its catch, in the catch's space: the open
// envelope, and without reduced motion fourteen pieces flung out and
// falling. Drawing and bounds both take their places from here, so a
// repaint always covers what was drawn.
constexpr int burstPieces = 14;

struct BurstPiece {
    double x, y;
    bool sparkle;   // every third; the others are coins
    double radius;  // of a coin
    double angle;   // of a coin, radians
};

BurstPiece burstPiece(int i, double age)
{
    const double theta = 2.4 * i;
    const double speed = 226 + 70 * (i % 4);  // points per second
    return {std::cos(theta) * speed * age, (std::sin(theta) * speed - 232) * age + 390 * age * age, i % 3 == 0,
            10.0 + i % 5, theta + 5 * age};
}

// The open envelope's size: its pulse, swelling by a fifth and back in the
// first third of a second, times a scale that keeps it inside short views.
double burstEnvelopePulse(double age, bool reduced)
{
    return reduced ? 1 : 1 + 0.2 * std::sin(std::min(3 * age, 1.0) * std::numbers::pi);
}

double burstEnvelopeSize(double height) { return std::min(height / 690, 1.0); }

void burst(QPainter& p, Figures& figures, double age, double height, bool reduced)
{
    if (!reduced) {
        for (int i = 0; i < burstPieces; ++i) {
            const BurstPiece piece = burstPiece(i, age);
            if (piece.sparkle)
                figures.burstSparkle(p, piece.x, piece.y);
            else
                figures.coin(p, piece.x, piece.y, piece.radius, piece.angle);
        }
    }
    figures.openEnvelope(p, burstEnvelopePulse(age, reduced), burstEnvelopeSize(height));
}

QString counterText(size_t caught, Language language)
{
    const QString n = QString::number(caught);
    switch (language) {
    case Language::simplified: return QStringLiteral("接住 ") + n + QStringLiteral(" 个    ·    Esc 结束");
    case Language::traditional: return QStringLiteral("接住 ") + n + QStringLiteral(" 個    ·    Esc 結束");
    case Language::english: break;
    }
    return n + QStringLiteral(" caught    ·    Esc to finish");
}

void counter(QPainter& p, size_t caught, Language language)
{
    QPainterPath pill;
    pill.addRoundedRect(QRectF(-101, -18, 202, 36), 18, 18);
    p.fillPath(pill, withAlpha(dark(), 0.9));
    stroke(p, pill, withAlpha(gold(), 0.7), 1);
    // English keeps the plain face: a CJK fallback would lend it its wide middle dot.
    const QFont font = systemFont(14, QFont::Medium);
    centredText(p, counterText(caught, language), 0, 0,
                {language == Language::english ? font : withChinese(font, language), ivory()}, 178);
}

// Centred on the catch but kept inside the view, below it when there is
// room, scaled down on views narrower than the card.
struct CardPlace {
    double x, y, scale;
};

CardPlace cardPlace(QSizeF size, const Catch& c)
{
    const double m = std::min((size.width() - 16) / 430, 1.0);
    const double x = std::min(std::max(c.point.x, 215 * m), size.width() - 215 * m);
    const double y = size.height() > c.point.y + 160 * m ? c.point.y + 116 * m : std::max(c.point.y - 150 * m, 52 * m);
    return {x, y, m};
}

void scene(QPainter& p, Figures& figures, QSizeF size, const Round& round, double elapsed, bool reduced,
           Language language)
{
    Saved saved(p);
    const double width = size.width();
    const double height = size.height();
    const PaintedArea painted(p);

    for (const auto& [packet, pose] : round.visible(elapsed, fromQt(size), reduced)) {
        // Its twinkles are paths, rasterised even where nothing is painted.
        if (!painted.reaches(packetBox(pose))) continue;
        Placed placed(p, pose.center.x, pose.center.y, pose.angle, pose.width / 100);
        setAlpha(p, pose.alpha);
        figures.packet(p, pose.angle, reduced);
        if (!reduced) {
            sparkle(p, 61, -36, 6 + 3 * std::sin(packet.id + 5 * elapsed), honey());
            sparkle(p, -56, 40, 3, ivory());
        }
    }

    const auto& catches = round.catches();
    const size_t n = catches.size();
    for (size_t i = n - std::min<size_t>(n, recentCatches); i < n; ++i) {
        const Catch& c = catches[i];
        const double age = elapsed - c.time;
        if (!(age >= 0 && age < burstLife)) continue;
        Placed placed(p, c.point.x, c.point.y);
        setAlpha(p, (burstLife - age) * burstFade);
        burst(p, figures, age, height, reduced);
    }

    if (n > 0) {
        const Catch& newest = catches.back();
        const double age = elapsed - newest.time;
        if (age >= 0 && age < cardLife) {
            const CardPlace at = cardPlace(size, newest);
            Placed placed(p, at.x, at.y, 0, at.scale);
            setAlpha(p, (cardLife - age) * cardFade);
            figures.card(p, newest.packet.wish, language);
        }
    }

    if (!painted.reaches(rainCounterBounds(size))) return;
    Placed placed(p, width / 2, height - counterOffset);
    counter(p, n, language);
}

}  // namespace

namespace {

CachedFigures& cachedFigures()
{
    // Main thread only, like every caller of drawRain.
    static CachedFigures figures;
    return figures;
}

}  // namespace

void drawRain(QPainter& p, QSizeF size, const Round& round, double elapsed, bool reduced, Language language)
{
    scene(p, cachedFigures(), size, round, elapsed, reduced, language);
}

void releaseRainSprites()
{
    cachedFigures().release();
}

std::size_t rainSpriteBytes()
{
    return cachedFigures().bytes();
}

void drawRainDirect(QPainter& p, QSizeF size, const Round& round, double elapsed, bool reduced, Language language)
{
    DirectFigures figures;
    scene(p, figures, size, round, elapsed, reduced, language);
}

std::vector<QRectF> rainBounds(QSizeF size, const Round& round, double elapsed, bool reduced)
{
    std::vector<QRectF> bounds;
    auto add = [&](const QRectF& r) { bounds.push_back(r.adjusted(-slack, -slack, slack, slack)); };

    for (const auto& [packet, pose] : round.visible(elapsed, fromQt(size), reduced)) bounds.push_back(packetBox(pose));

    const auto& catches = round.catches();
    const size_t n = catches.size();
    for (size_t i = n - std::min<size_t>(n, recentCatches); i < n; ++i) {
        const Catch& c = catches[i];
        const double age = elapsed - c.time;
        if (!(age >= 0 && age < burstLife)) continue;
        // The open envelope's sprite (−52, −98, 104, 165) with 14 of shadow;
        // its pulse is snapped to 1/200, the slack covers that.
        const double k = burstEnvelopePulse(age, reduced) * burstEnvelopeSize(size.height());
        QRectF box(-66 * k, -112 * k, 132 * k, 193 * k);
        if (!reduced) {
            for (int i = 0; i < burstPieces; ++i) {
                const BurstPiece piece = burstPiece(i, age);
                // A turning coin of radius r reaches 1.61r from its centre
                // (its shadow falls below); a sparkle 11 up and down.
                const double reach = piece.sparkle ? 12 : 1.61 * piece.radius;
                box |= QRectF(piece.x - reach, piece.y - reach, 2 * reach, 2 * reach);
            }
        }
        add(box.translated(c.point.x, c.point.y));
    }

    if (n > 0) {
        const Catch& newest = catches.back();
        const double age = elapsed - newest.time;
        if (age >= 0 && age < cardLife) {
            const CardPlace at = cardPlace(size, newest);
            // The plate (−210, −39, 420, 78) and its shadow: blur 9, 4 down.
            add(QRectF(at.x - 230 * at.scale, at.y - 59 * at.scale, 460 * at.scale, 118 * at.scale));
        }
    }

    bounds.push_back(rainCounterBounds(size));
    return bounds;
}

QRectF rainCounterBounds(QSizeF size)
{
    return counterBox.translated(size.width() / 2, size.height() - counterOffset).adjusted(-slack, -slack, slack, slack);
}

QString rainCounterText(size_t caught, Language language)
{
    return counterText(caught, language);
}

QImage menuImage(double scale)
{
    return image(bitmap(menuSize, scale, [](QPainter& p) {
        QPainterPath body;
        body.addRoundedRect(QRectF(1.8, 2.6, 16.4, 13.0), 2.5, 2.5);
        stroke(p, body, Qt::black, 1.65);
        QPainterPath flap;
        flap.moveTo(2.3, 5.2);
        flap.lineTo(10.0, 10.2);
        flap.lineTo(17.7, 5.2);
        stroke(p, flap, Qt::black, 1.45);
        QPainterPath seal;
        seal.addEllipse(QRectF(7.6, 7.3, 4.8, 4.8));
        p.fillPath(seal, Qt::black);
        Saved saved(p);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        QPainterPath hole;
        hole.addEllipse(QRectF(8.97, 8.67, 2.06, 2.06));
        p.fillPath(hole, Qt::black);
    }));
}

}  // namespace lumora::Ink
