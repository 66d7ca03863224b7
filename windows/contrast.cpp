/*
 * Measures contrast from the luminance of two colours, and steps a colour's lightness towards
 * black or white until it stands out enough from its background.
 */
#include "windows/contrast.h"

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {

double luminance(const QColor& colour)
{
    auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

}  // namespace

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor& colour, const QColor& background, double ratio)
{
    // Black wins where the background's luminance L is above about 0.18: there (L + 0.05) / 0.05
    // exceeds 1.05 / (L + 0.05).
    const bool darken = contrast(Qt::black, background) >= contrast(Qt::white, background);
    const QColor hsl = colour.toHsl();
    const float hue = hsl.hslHueF(), saturation = hsl.hslSaturationF();
    QColor candidate = colour;
    // Hundredths of lightness: fine enough to stop close to the ratio.
    for (float lightness = hsl.lightnessF(); contrast(candidate, background) < ratio;) {
        lightness = darken ? lightness - 0.01F : lightness + 0.01F;
        // Ends the loop even when the ratio is out of reach; the better of black and white gives
        // at least about 4.58, enough for the default 4.5.
        if (lightness <= 0 || lightness >= 1) return darken ? QColor(Qt::black) : QColor(Qt::white);
        candidate = QColor::fromHslF(hue, saturation, lightness).toRgb();
    }
    return candidate;
}

}  // namespace lumora
