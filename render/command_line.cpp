/*
 * Turns option text into typed values and leaves the wording of complaints to the caller. The
 * readers trim surrounding white space first, and size() builds on number(). In the other
 * direction, shown() prepares unreadable text for quoting in a message, while systemLanguage() and
 * today() supply values from the environment and the clock.
 */
#include "render/command_line.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <QTimeZone>

#include <chrono>
#include <cmath>

namespace lumora::CommandLine {

std::optional<double> number(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<long long> whole(const QString& text, long long lower, long long upper)
{
    bool ok = false;
    const long long value = text.trimmed().toLongLong(&ok);
    if (!ok || value < lower || value > upper) {
        return std::nullopt;
    }
    return value;
}

std::optional<uint64_t> seed(const QString& text)
{
    const QString trimmed = text.trimmed();
    // toULongLong would take "-1" as 2^64 − 1.
    if (trimmed.startsWith(u'-') || trimmed.startsWith(u'+')) {
        return std::nullopt;
    }
    bool ok = false;
    const qulonglong value = trimmed.toULongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(value);
}

std::optional<QSizeF> size(const QString& text)
{
    // "1440x900" gives two parts, while "1440" gives one and "1x2x3" three, so both are refused.
    // number() trims each part, so "1440 x 900" is read too.
    const QStringList parts = text.trimmed().split(QRegularExpression(QStringLiteral("[xX×]")));
    if (parts.size() != 2) {
        return std::nullopt;
    }
    const std::optional<double> width = number(parts[0]);
    const std::optional<double> height = number(parts[1]);
    if (!width || !height || *width <= 0 || *height <= 0) {
        return std::nullopt;
    }
    return QSizeF(*width, *height);
}

std::optional<Day> day(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const int year = match.captured(1).toInt();
    const int month = match.captured(2).toInt();
    const int dayOfMonth = match.captured(3).toInt();
    // The pattern checks only the shape: 2025-02-30 matches it and is refused here.
    if (year < 1 || !QDate::isValid(year, month, dayOfMonth)) {
        return std::nullopt;
    }
    return Day(year, month, dayOfMonth);
}

std::optional<Language> language(const QString& text)
{
    return languageFromRaw(text.trimmed().toStdString());
}

QString shown(const QString& text, int longest)
{
    QString result;
    int count = 0;
    for (const char32_t c : text.toUcs4()) {
        // Tested before a character is added, so a text of exactly `longest` characters gets no
        // dots. Characters of the input count, not of the result: one control character counts
        // once though it is written as \x01.
        if (count == longest) {
            result += QLatin1String("...");
            break;
        }
        ++count;
        const QChar::Category category = QChar::category(c);
        if (c == u'\t') {
            result += QLatin1String("\\t");
        } else if (c == u'\n') {
            result += QLatin1String("\\n");
        } else if (c == u'\r') {
            result += QLatin1String("\\r");
        } else if (c < 0x100 && category == QChar::Other_Control) {
            result += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        } else if (category == QChar::Other_Control || category == QChar::Other_Format ||
                   category == QChar::Separator_Line || category == QChar::Separator_Paragraph ||
                   category == QChar::Other_Surrogate) {
            result += c > 0xFFFF ? QStringLiteral("\\U%1").arg(uint(c), 8, 16, QLatin1Char('0'))
                                 : QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        } else {
            result += QString::fromUcs4(&c, 1);
        }
    }
    return result;
}

Language systemLanguage()
{
    // gettext's rule, as the running program follows it.
    return firstSpoken(gettextLanguages(qgetenv("LC_ALL").toStdString(), qgetenv("LC_MESSAGES").toStdString(),
                                        qgetenv("LANG").toStdString(), qgetenv("LANGUAGE").toStdString()));
}

Day today()
{
    return Day(std::chrono::system_clock::now(), QTimeZone::systemTimeZoneId().toStdString());
}

}  // namespace lumora::CommandLine
