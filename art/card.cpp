/*
 * Turns a card's data into an image in two stages: cardText settles the strings, fonts, colours,
 * anchors and width limits, and the painters then work from that result. The painting has two
 * layers, a background that takes nothing from the card and a foreground over it, so one
 * background can serve many cards at the same scale. cardCached copies that stored layer, while
 * cardUncached paints both afresh. The store belongs to the whole process, and one mutex guards
 * lookup, rendering and release.
 */
#include "art/card.h"

#include "art/card_layout.h"
#include "art/icons.h"
#include "art/ink.h"
#include "art/lanterns.h"
#include "text/localized.h"
#include "art/sprites.h"
#include "core/season.h"

#include <QLocale>
#include <QPainterPath>
#include <QStringList>

#include <cmath>
#include <mutex>
#include <numbers>

namespace lumora::Ink {
namespace {

constexpr double width = 1200;   // points
constexpr double height = 1500;  // points
const QPointF medallion(600, 672);

QString utf8(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

CardLine line(QString text, double x, double y, QFont font, const QColor& colour, double kern, bool ligatures,
              std::optional<double> maxWidth)
{
    return {std::move(text), QPointF(x, y), TextStyle{std::move(font), colour, kern, ligatures}, maxWidth};
}

void draw(QPainter& p, const CardLine& l)
{
    centredText(p, l.text, l.anchor.x(), l.anchor.y(), l.style, l.maxWidth);
}

QPainterPath bandPath()
{
    QPainterPath band;
    band.moveTo(0, 0);
    band.lineTo(width, 0);
    band.lineTo(width, 118);
    // With end points at y = 118 and control points at 315 the curve is lowest at x = 600, where y
    // = 118 / 4 + 315 · 3 / 4 ≈ 266. The scales below are laid down to 290, so they cover the
    // whole band.
    band.cubicTo(825, 315, 375, 315, 0, 118);
    return band;
}

QPainterPath roundedRect(double x, double y, double w, double h, double r)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, w, h), r, r);
    return path;
}

QPainterPath circle(double r)
{
    QPainterPath path;
    path.addEllipse(QPointF(0, 0), r, r);
    return path;
}

void strokeLine(QPainter& p, QPointF from, QPointF to, const QColor& colour, double w)
{
    QPainterPath path;
    path.moveTo(from);
    path.lineTo(to);
    stroke(p, path, colour, w);
}

// Everything that is the same on every card and lies under all of its texts:
// background, header band, frames, corner blossoms, lanterns, and the
// medallion's rays, disc and rings.
void paintBackground(QPainter& p)
{
    QPainterPath canvas;
    canvas.addRect(0, 0, width, height);
    const QColor cream = rgb(255, 237, 194);
    fillGradient(p, canvas, 90, {cream, paper(), cream});

    const QPainterPath band = bandPath();
    fillGradient(p, band, 90, {wine(), red()});
    {
        Saved clipped(p);
        p.setClipPath(band, Qt::IntersectClip);
        scales(p, QRectF(0, 0, width, 290), 52, withAlpha(gold(), 0.2));
    }
    stroke(p, band, gold(), 7);

    stroke(p, roundedRect(29, 29, 1142, 1442, 30), gold(), 4);
    stroke(p, roundedRect(43, 43, 1114, 1414, 18), rgb(181, 112, 36), 2);

    for (double x : {85.0, 1115.0}) {
        blossom(p, x, 87, 21, gold(), wine());
        blossom(p, x, 1413, 21, gold(), wine());
    }

    for (double x : {177.0, 1023.0}) {
        // The lantern spans ±45 × 0 … 125 units at scale 2.32 below (x, 36).
        const QRectF bounds(x - 110, 30, 220, 300);
        withShadow(p, withAlpha(wine(), 0.13), QPointF(0, 9), 15, bounds,
                   [&](QPainter& q) { lantern(q, x, 36, 2.32, 0); });
    }

    Placed centre(p, medallion.x(), medallion.y());
    for (int i = 0; i < 36; ++i) {
        // Placed inside the loop, so the turn starts from the medallion's frame each time instead
        // of adding up. Steps of π / 18 are 10°, so 36 rays close the circle, and every third is
        // 28 units long instead of 12.
        Placed turned(p, 0, 0, i * std::numbers::pi / 18);
        strokeLine(p, QPointF(0, -223), QPointF(0, i % 3 == 0 ? -251 : -235), gold(), 3);
    }
    fillGradient(p, circle(211), 65, {vermilion(), red(), rgb(153, 29, 36)});
    stroke(p, circle(201), honey(), 4);
    stroke(p, circle(193), honey(), 1.6);
}

// The texts and the ornaments painted over them, in the card's order.
void paintForeground(QPainter& p, const CardText& text)
{
    draw(p, text.title);
    draw(p, text.yearLine);
    draw(p, text.label);

    {
        // Inside this block coordinates count from the medallion's centre, as the anchor of
        // text.number requires. The block must end before text.count, whose anchor is a point on
        // the card.
        Placed centre(p, medallion.x(), medallion.y());
        draw(p, text.number);
        blossom(p, 0, 138, 23, honey(), red());
        const QColor ochre = rgb(201, 135, 46);
        for (double side : {-1.0, 1.0}) {
            cloud(p, side * 360, -51, 1.35, ochre, 2.6);
            sparkle(p, side * 387, 99, 27, gold());
            sparkle(p, side * 316, 144, 14, red());
            blossom(p, side * 286, -144, 14, red(), honey());
        }
    }

    draw(p, text.count);
    for (double x : {290.0, 910.0}) coin(p, x, 983, 23, 0.21);

    strokeLine(p, QPointF(153, 1060), QPointF(549, 1060), gold(), 2.7);
    strokeLine(p, QPointF(651, 1060), QPointF(1047, 1060), gold(), 2.7);
    blossom(p, 600, 1060, 21, red(), ivory());

    draw(p, text.chinese);
    draw(p, text.english);

    // A footer at its full 420 points spans 390 … 810, so the sparkles at 365 and 835 stand clear
    // of it. Without one, three sparkles fill the same row.
    if (text.footer) {
        draw(p, *text.footer);
        sparkle(p, 365, 1360, 16, gold());
        sparkle(p, 835, 1360, 16, gold());
    } else {
        for (double x : {520.0, 600.0, 680.0}) sparkle(p, x, 1360, 16, gold());
    }
}

// The background is cached only where it maps one-to-one onto the card's
// pixels; other scales paint it in place.
bool wholePixels(double scale)
{
    return std::floor(width * scale) == width * scale && std::floor(height * scale) == height * scale;
}

std::mutex backgroundMutex;
std::vector<std::pair<double, QImage>> backgrounds;

QImage cachedBackground(double scale)
{
    auto& mutex = backgroundMutex;
    auto& cache = backgrounds;
    // Held while rendering too: a second thread that wants the same scale waits and then finds the
    // image, instead of painting it again.
    std::lock_guard lock(mutex);
    for (const auto& [s, image] : cache)
        if (s == scale) return image;
    QImage image = bitmap(cardSize(), scale, paintBackground);
    // Copied pixel for pixel onto each card, never resampled.
    image.setDevicePixelRatio(1);
    // Callers use one or two scales; keep the newest few.
    if (cache.size() >= 3) cache.erase(cache.begin());
    // Appending keeps the list oldest first, which is why erasing the front drops the oldest
    // entry. A hit does not move an entry: with scales 1, 2 and 3 stored, asking for 1 and then 4
    // still drops 1.
    cache.emplace_back(scale, image);
    return image;
}

}  // namespace

CardText cardText(const Card& card, std::optional<std::string> region,
                  const std::vector<std::string>& preferredLanguages)
{
    const Language language = card.language;
    const bool english = language == Language::english;
    CardText t;

    const auto season = Season::current(card.day);
    t.year = season ? season->year() : card.day.year;

    // Throughout this function lines with extra kern turn ligatures off and lines with none keep
    // them: a joined glyph has no gap between its letters to widen.
    t.title = line(localized(language, "LUNAR NEW YEAR", "新春快乐", "新春快樂"), 600, 111,
                   english ? systemFont(30, QFont::DemiBold) : chineseFont(40, language), ivory(), 8, false, 560);
    t.yearLine = line(QString::number(t.year), 600, 185, namedFont("Georgia", 68), honey(), 4, false, std::nullopt);
    t.label = line(localized(language, "Your lucky number", "你的幸运数字", "你的幸運數字"), 600, 355,
                   english ? namedFont("Georgia-Italic", 62) : chineseFont(62, language), wine(), 0, true, 720);
    t.number = line(QString::number(card.number), 0, -16, namedFont("Georgia-Bold", 221), ivory(), 0, true, 342);

    const QString n = QString::number(card.caught);
    const QString count = english ? n + QString::fromUtf8(card.caught == 1 ? " envelope caught" : " envelopes caught")
                                  : QString::fromUtf8("接住了 ") + n + localized(language, "", " 个红包", " 個紅包");
    const QFont countFont = systemFont(38, QFont::Medium);
    t.count = line(count, 600, 983, language == Language::english ? countFont : withChinese(countFont, language),
                   jade(), 0, true, 790);

    // An English card shows a Chinese wish as well, so the script is settled apart from the card's
    // language. The wish's text and its font must both take `script` to agree.
    const Language script = cardChinese(language, region, preferredLanguages);
    t.chinese = line(utf8(card.wish.chinese(script)), 600, 1163, chineseFont(82, script), wine(), 4, false, 989);
    t.english = line(utf8(card.wish.english), 600, 1255, namedFont("Georgia-Italic", 45), jade(), 0, true, 983);

    for (const Season& s : Season::all()) {
        if (s.year() != t.year) continue;
        t.footer = line(QString::fromStdString(s.cardFooter(language)), 600, 1360,
                        english ? systemFont(23, QFont::DemiBold) : chineseFont(36, language), rgb(150, 83, 34), 5,
                        false, 420);
        break;
    }
    return t;
}

CardText cardText(const Card& card)
{
    const QLocale locale = QLocale::system();
    std::optional<std::string> region;
    if (locale.territory() != QLocale::AnyTerritory) {
        const QString code = QLocale::territoryToCode(locale.territory());
        if (!code.isEmpty()) region = code.toStdString();
    }
    std::vector<std::string> languages;
    for (const QString& tag : locale.uiLanguages()) languages.push_back(tag.toStdString());
    return cardText(card, region, languages);
}

QImage cardUncached(const CardText& text, double scale)
{
    return bitmap(cardSize(), scale, [&](QPainter& p) {
        paintBackground(p);
        paintForeground(p, text);
    });
}

QImage cardCached(const CardText& text, double scale)
{
    if (!wholePixels(scale)) return cardUncached(text, scale);
    const QImage background = cachedBackground(scale);
    return bitmap(cardSize(), scale, [&](QPainter& p) {
        {
            // The canvas is still clear, so copying equals painting over it.
            Saved saved(p);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            // The device transform D is the world transform W followed by the view's V, so D⁻¹ · W
            // is V⁻¹ and the new total is the identity. At scale 2 the 2400 × 3000 background thus
            // lands pixel on pixel instead of being doubled again.
            p.setWorldTransform(p.deviceTransform().inverted() * p.worldTransform());
            p.drawImage(QPointF(0, 0), background);
        }
        paintForeground(p, text);
    });
}

QSizeF cardSize() { return {width, height}; }

QImage card(const Card& card, double scale) { return cardCached(cardText(card), scale); }

void releaseCardBackground()
{
    // The lock keeps this from emptying the list while cachedBackground walks it. A card being
    // painted meanwhile holds its own QImage, which shares the pixels by reference count.
    std::lock_guard lock(backgroundMutex);
    backgrounds.clear();
}

}  // namespace lumora::Ink
