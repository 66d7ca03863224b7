#pragma once

// The foundation of every picture: the named colours, fonts, bitmaps, PNG
// output and the drawing rules the other Ink functions share. Every function
// takes the painter explicitly; its space is y-down, in points, and every
// function leaves the painter's state as it found it.

#include "core/geometry.h"
#include "core/language.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace lumora {

// The one conversion between the model's geometry and Qt's.
inline QPointF toQt(Point p) { return {p.x, p.y}; }
inline QSizeF toQt(Size s) { return {s.width, s.height}; }
inline QRectF toQt(const Rect& r) { return {r.x, r.y, r.width, r.height}; }
inline Point fromQt(QPointF p) { return {p.x(), p.y()}; }
inline Size fromQt(QSizeF s) { return {s.width(), s.height()}; }
inline Rect fromQt(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }

namespace Ink {

// The nine named colours, opaque sRGB, built once.
const QColor& red();        // #D53424
const QColor& wine();       // #721C20
const QColor& vermilion();  // #FB5130
const QColor& gold();       // #F3B54B
const QColor& honey();      // #FFD77A
const QColor& ivory();      // #FFF1CE
const QColor& paper();      // #FFF6DC
const QColor& jade();       // #123D40
const QColor& dark();       // #09242E
// The same colour with its alpha replaced: withAlpha(gold(), 0.27).
QColor withAlpha(const QColor& colour, double alpha);
// An opaque or translucent colour from whole numbers out of 255.
QColor rgb(int r, int g, int b, double alpha = 1);

// A bold Chinese display face for the script of `language` (TC for
// traditional, SC otherwise), falling back to the system font at semibold.
QFont chineseFont(double size, Language language);
// A face asked for by its PostScript-style name ("Georgia-Bold",
// "Georgia-Italic"); a missing face becomes a stand-in of the same style,
// else the system font of the same size at regular weight.
QFont namedFont(std::string_view name, double size);
// The user-interface font at a size in points and a weight.
QFont systemFont(double size, QFont::Weight weight = QFont::Normal);
// `font` with the Chinese sans face of `language` (TC for traditional, SC
// otherwise) next in line, so the Han characters it lacks come in Chinese
// forms. Left alone, Qt's fallback follows the process locale, and under C
// or a Japanese locale that is the Japanese face: 个 and 紅 in kanji forms.
QFont withChinese(QFont font, Language language);
// The widgets' font for texts in `language`: the system font at its own
// size, with the Chinese face of withChinese.
//     window->setFont(Ink::uiFont(card.language));
QFont uiFont(Language language);

// A new bitmap of trunc(size × scale) pixels with devicePixelRatio `scale`,
// cleared to transparent; `draw` paints into it once in the y-down space of
// `size` points, with antialiasing on.
QImage bitmap(QSizeF size, double scale, const std::function<void(QPainter&)>& draw);
// The image of a bitmap: the same pixels, shared, with the bitmap's logical size.
QImage image(const QImage& bitmap);

// PNG bytes or the reason they could not be made.
struct Encoded {
    QByteArray data;
    QString error;
    bool ok() const { return error.isEmpty(); }
};
Encoded png(const QImage& bitmap);
// The smallest rectangle of pixels that are not fully transparent; empty for a clear image.
QRect inkBounds(const QImage& image);

// Saves the painter's state for one scope.
class Saved {
public:
    explicit Saved(QPainter& painter) : painter_(painter) { painter_.save(); }
    ~Saved() { painter_.restore(); }
    Saved(const Saved&) = delete;
    Saved& operator=(const Saved&) = delete;

private:
    QPainter& painter_;
};

// Placing: translate to (x, y), rotate by `angle` radians (clockwise on
// screen), scale by `scale`; restored at the end of the scope.
class Placed {
public:
    Placed(QPainter& painter, double x, double y, double angle = 0, double scale = 1);
    ~Placed() { painter_.restore(); }
    Placed(const Placed&) = delete;
    Placed& operator=(const Placed&) = delete;

private:
    QPainter& painter_;
};

// What a painter's clip lets it change, taken in its current coordinates.
// Culls figures whose paths Qt would rasterise for nothing (the taller ones
// on its thread pool, at a few wake-ups each).
class PaintedArea {
public:
    explicit PaintedArea(const QPainter& p);
    // Whether anything drawn inside `box` (the same coordinates) can reach a pixel.
    bool reaches(const QRectF& box) const;

private:
    QTransform toDevice_;
    QRegion region_;  // device pixels
    bool everywhere_ = true;
};

// Strokes `path` with round joins and caps, width in the path's coordinates.
void stroke(QPainter& p, const QPainterPath& path, const QColor& colour, double width);
// Fills `path` with a linear gradient at `degrees` across its bounding box:
// 90° runs from the top (first colour) to the bottom (last colour).
void fillGradient(QPainter& p, const QPainterPath& path, double degrees, std::initializer_list<QColor> colours);
// Draws `items` under a shadow. Offset and blur are in device-independent
// points of the canvas, not turned or scaled by the painter's transform,
// and a positive dy puts the shadow below.
void withShadow(QPainter& p, const QColor& colour, QPointF offset, double blur,
                const std::function<void(QPainter&)>& items);
// The same, for items that stay inside `bounds` (in the current space): only
// that area is blurred, which keeps shadows on large canvases cheap.
void withShadow(QPainter& p, const QColor& colour, QPointF offset, double blur, const QRectF& bounds,
                const std::function<void(QPainter&)>& items);
// Transparency: multiplies in max(alpha, 0) when alpha < 1; untouched otherwise.
void setAlpha(QPainter& p, double alpha);

// A line of text as the centred-text rule draws it.
struct TextStyle {
    QFont font;
    QColor colour;
    double kern = 0;         // extra points between characters
    bool ligatures = true;   // false: the font's ligatures off
};
// The advance width and line height of the line.
QSizeF measure(const QString& text, const TextStyle& style);
// min(1, maxWidth / width) for widths of at least 1, else 1.
double fitFactor(double width, std::optional<double> maxWidth);
// Draws one line centred on (x, y), shrunk about it to fit `maxWidth`.
void centredText(QPainter& p, const QString& text, double x, double y, const TextStyle& style,
                 std::optional<double> maxWidth = std::nullopt);

// A filled sparkle (sparklePath) placed at (x, y) at `scale`.
void sparkle(QPainter& p, double x, double y, double scale, const QColor& colour);

}  // namespace Ink
}  // namespace lumora
