// Fonts and the centred-text rule.

#include "art/ink.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace lumora::Ink {
namespace {

// Sizes in this layer are drawing-space units, as a Core Graphics font size
// is. Qt turns point sizes into pixels at the logical DPI of the device
// (96 on most desktops, the same for images and windows in one process), so
// the point size is chosen to give exactly `size` units.
double logicalDpi()
{
    static const double dpi = [] {
        const int value = QImage(1, 1, QImage::Format_ARGB32_Premultiplied).logicalDpiY();
        return value > 0 ? double(value) : 96.0;
    }();
    return dpi;
}

QFont sized(QFont font, double size)
{
    font.setPointSizeF(std::max(size, 0.01) * 72 / logicalDpi());
    // Hinting would tie glyph shapes and advances to the pixel grid of the
    // current scale; measures must not change with the bitmap's scale.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QFont family(const QString& name, double size, QFont::Weight weight, bool italic = false)
{
    QFont font(name);
    font.setWeight(weight);
    font.setItalic(italic);
    return sized(font, size);
}

// The face a request resolves to, independent of its size. An empty family
// stands for the system font. Each font-database question costs about a
// million instructions, so a request is resolved once and the answer kept.
struct Face {
    QString family;
    QFont::Weight weight = QFont::Normal;
    bool italic = false;
};

QFont build(const Face& face, double size)
{
    if (face.family.isEmpty()) return systemFont(size, face.weight);
    return family(face.family, size, face.weight, face.italic);
}

// The font database needs a QGuiApplication; without one nothing is kept,
// so a later application still gets its own answer.
bool canKeep()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

Face resolveChinese(Language language)
{
    const QString code = language == Language::traditional ? QStringLiteral("TC") : QStringLiteral("SC");
    // Stand-ins for the Songti and PingFang display faces.
    const QString serif = QStringLiteral("Noto Serif CJK ") + code;
    if (QFontDatabase::hasFamily(serif)) return {serif, QFont::Bold};
    const QString sans = QStringLiteral("Noto Sans CJK ") + code;
    if (QFontDatabase::hasFamily(sans)) return {sans, QFont::DemiBold};
    return {QString(), QFont::DemiBold};
}

Face resolveNamed(std::string_view name)
{
    const QString full = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    const qsizetype dash = full.indexOf(QLatin1Char('-'));
    const QString base = dash < 0 ? full : full.left(dash);
    const QString style = dash < 0 ? QString() : full.mid(dash + 1).toLower();
    const bool bold = style.contains(QLatin1String("bold"));
    const bool italic = style.contains(QLatin1String("italic")) || style.contains(QLatin1String("oblique"));
    const QFont::Weight weight = bold ? QFont::Bold : QFont::Normal;

    if (QFontDatabase::hasFamily(base)) return {base, weight, italic};
    // Serif faces the desktop may lack get a serif of the same style.
    static const QStringList serifs = {QStringLiteral("Georgia"), QStringLiteral("Times"),
                                       QStringLiteral("TimesNewRomanPS"), QStringLiteral("Times New Roman")};
    if (serifs.contains(base, Qt::CaseInsensitive)) {
        for (const char* standIn : {"Noto Serif", "DejaVu Serif"}) {
            const QString candidate = QString::fromLatin1(standIn);
            if (QFontDatabase::hasFamily(candidate)) return {candidate, weight, italic};
        }
    }
    return {QString(), QFont::Normal};
}

// The sans face of the language's script, or empty where it is missing.
QString resolveChineseSans(Language language)
{
    const QString family = language == Language::traditional ? QStringLiteral("Noto Sans CJK TC")
                                                             : QStringLiteral("Noto Sans CJK SC");
    return QFontDatabase::hasFamily(family) ? family : QString();
}

QString chineseSans(Language language)
{
    if (!canKeep()) return resolveChineseSans(language);
    if (language == Language::traditional) {
        static const QString family = resolveChineseSans(Language::traditional);
        return family;
    }
    static const QString family = resolveChineseSans(Language::simplified);
    return family;
}

}  // namespace

QFont chineseFont(double size, Language language)
{
    const bool traditional = language == Language::traditional;
    if (!canKeep()) return withChinese(build(resolveChinese(language), size), language);
    // Function-local statics: resolved on first use, thread-safe.
    if (traditional) {
        static const Face face = resolveChinese(Language::traditional);
        return withChinese(build(face, size), language);
    }
    static const Face face = resolveChinese(Language::simplified);
    return withChinese(build(face, size), language);
}

QFont withChinese(QFont font, Language language)
{
    const QString chinese = chineseSans(language);
    if (chinese.isEmpty()) return font;
    QStringList families = font.families();
    if (families.isEmpty()) families.append(font.family());
    if (families.contains(chinese)) return font;
    families.append(chinese);
    font.setFamilies(families);
    return font;
}

QFont uiFont(Language language)
{
    return withChinese(QFontDatabase::systemFont(QFontDatabase::GeneralFont), language);
}

QFont namedFont(std::string_view name, double size)
{
    if (!canKeep()) return build(resolveNamed(name), size);
    // Few distinct names are ever asked for, so the map stays small.
    static std::mutex mutex;
    static std::map<std::string, Face, std::less<>> faces;
    std::optional<Face> face;
    {
        const std::lock_guard lock(mutex);
        if (const auto found = faces.find(name); found != faces.end()) face = found->second;
    }
    if (!face) {
        // Resolved outside the lock; two threads asking the same name get the same face.
        face = resolveNamed(name);
        const std::lock_guard lock(mutex);
        faces.try_emplace(std::string(name), *face);
    }
    return build(*face, size);
}

QFont systemFont(double size, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setWeight(weight);
    return sized(font, size);
}

namespace {

QFont textFont(const TextStyle& style)
{
    QFont font = style.font;
    if (style.kern != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, style.kern);
    if (!style.ligatures) font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
    return font;
}

}  // namespace

QSizeF measure(const QString& text, const TextStyle& style)
{
    const QFontMetricsF metrics(textFont(style));
    return {metrics.horizontalAdvance(text), metrics.height()};
}

double fitFactor(double width, std::optional<double> maxWidth)
{
    if (!maxWidth || !(width >= 1)) return 1;
    return std::min(1.0, *maxWidth / width);
}

void centredText(QPainter& p, const QString& text, double x, double y, const TextStyle& style,
                 std::optional<double> maxWidth)
{
    const QFont font = textFont(style);
    const QFontMetricsF metrics(font);
    const double w = metrics.horizontalAdvance(text);
    const double h = metrics.height();
    Placed placed(p, x, y, 0, fitFactor(w, maxWidth));
    p.setFont(font);
    p.setPen(style.colour);
    p.drawText(QPointF(-w / 2, -h / 2 + metrics.ascent()), text);
}

}  // namespace lumora::Ink
