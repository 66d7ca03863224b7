#pragma once

#include "core/language.h"

#include <QString>

namespace lumora {

// The one way a text shown by Qt is written in its three languages, side by
// side at the place of use:
//   localized(language, "Done", "完成", "完成")
inline QString localized(Language language, const char* english, const char* simplified, const char* traditional)
{
    return QString::fromUtf8(text(language, english, simplified, traditional));
}

}  // namespace lumora
