#pragma once

// One couplet scroll.

#include "core/language.h"

#include <QPainter>
#include <QRectF>
#include <QString>

namespace lumora::Ink {

// The red paper scroll in `rect` with `text` set upright (Chinese) or as one
// turned line (no Chinese characters); `language` picks the Chinese face.
void scroll(QPainter& p, const QString& text, const QRectF& rect, Language language);

}  // namespace lumora::Ink
