#pragma once

// Readers for the values of command-line options. Each gives nothing for a
// text it cannot read, so the command can say which option was wrong.

#include "core/day.h"
#include "core/language.h"

#include <QSizeF>
#include <QString>

#include <cstdint>
#include <optional>

namespace lumora::CommandLine {

// A finite decimal number, such as "2.5".
std::optional<double> number(const QString& text);
// A whole number within lower … upper.
std::optional<long long> whole(const QString& text, long long lower, long long upper);
// An unsigned 64-bit seed.
std::optional<uint64_t> seed(const QString& text);
// "WxH" in points, both finite and positive: "1440x900".
std::optional<QSizeF> size(const QString& text);
// "YYYY-MM-DD", a real Gregorian day.
std::optional<Day> day(const QString& text);
// "en", "zh-Hans" or "zh-Hant".
std::optional<Language> language(const QString& text);

// `text` as a message shows a value it did not understand: control and
// format characters escaped (\t, \x01, \u202E) and cut after `longest`
// characters with "...", so the message stays one short, harmless line.
QString shown(const QString& text, int longest = 40);

// The user's language: the first of the system's user-interface languages.
Language systemLanguage();
// Today in the system's time zone.
Day today();

}  // namespace lumora::CommandLine
