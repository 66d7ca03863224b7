#include "art/scroll.h"

#include "art/ink.h"
#include "art/sprites.h"
#include "core/couplet.h"

#include <QPainterPath>

#include <algorithm>
#include <numbers>
#include <string>

namespace lumora::Ink {

namespace {

QPainterPath roundedRect(const QRectF& box, double radius)
{
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    return path;
}

// One character per cell of the band, top to bottom, each centred in its cell.
void setUpright(QPainter& p, const std::string& text, double w, double band, Language language)
{
    const std::vector<std::string> characters = graphemes(text);
    if (characters.empty() || band <= 0) {
        return;
    }
    const double cell = band / static_cast<double>(characters.size());
    const double size = std::max(1.0, std::min(0.84 * cell, 0.64 * w));
    const TextStyle style{chineseFont(size, language), ivory(), 0, true};
    for (size_t k = 0; k < characters.size(); ++k) {
        // Raised by 3.5 % of the size: CJK faces sit a little low in their line box.
        const double y = w + (static_cast<double>(k) + 0.5) * cell - 0.035 * size;
        centredText(p, QString::fromStdString(characters[k]), 0, y, style, w - 15);
    }
}

// The whole line turned a quarter clockwise, reading from top to bottom.
void setTurned(QPainter& p, const QString& text, double w, double h, double band)
{
    Placed turned(p, 0, h / 2, std::numbers::pi / 2);
    const TextStyle style{namedFont("Georgia-Bold", 0.55 * w), ivory(), 1.1, false};
    // A band of no length shrinks the line to nothing rather than mirroring it.
    centredText(p, text, 0, 0, style, std::max(band, 0.0));
}

}  // namespace

void scroll(QPainter& p, const QString& text, const QRectF& rect, Language language)
{
    const double w = rect.width();
    const double h = rect.height();
    // The text band leaves a square of the scroll's width free at each end for the ornaments.
    const double band = h - 2 * w;

    Placed top(p, rect.center().x(), rect.top());

    const QPainterPath paper = roundedRect({-w / 2, 0, w, h}, 3);
    withShadow(p, withAlpha(Qt::black, 0.3), {0, 2}, 5, paper.boundingRect(),
               [&](QPainter& q) { q.fillPath(paper, wine()); });
    fillGradient(p, paper, 0, {rgb(149, 29, 26), red(), rgb(184, 34, 31)});

    stroke(p, roundedRect({-w / 2 + 2, 2, w - 4, h - 4}, 2), gold(), 1.2);
    stroke(p, roundedRect({-w / 2 + 6, 6, w - 12, h - 12}, 1), withAlpha(honey(), 0.84), 0.8);

    for (const double y : {0.56 * w, h - 0.56 * w}) {
        blossom(p, 0, y, std::min(0.21 * w, 14.0), honey(), wine());
        sparkle(p, -w / 4, y - 9, 3, gold());
        sparkle(p, w / 4, y - 9, 3, gold());
    }

    if (text.isEmpty()) {
        return;
    }
    const std::string utf8 = text.toStdString();
    if (Couplet::upright(utf8)) {
        setUpright(p, utf8, w, band, language);
    } else {
        setTurned(p, text, w, h, band);
    }
}

}  // namespace lumora::Ink
