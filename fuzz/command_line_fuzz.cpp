// The command line's value readers take whatever a user or a script types.

#include "render/command_line.h"
#include "check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QDate>

#include <cmath>

using namespace lumora;

// Every reader gets the same text, and a refusal passes unchecked: only accepted values have to
// keep a promise.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The numbers come first because the text takes all the bytes that remain.
    FuzzedDataProvider input(data, size);
    const long long lower = input.ConsumeIntegral<long long>();
    const long long upper = input.ConsumeIntegral<long long>();
    const int longest = input.ConsumeIntegralInRange(0, 100);
    const std::string bytes = input.ConsumeRemainingBytesAsString();
    // Ill-formed bytes become replacement characters here, so the readers meet odd text but valid
    // Unicode.
    const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));

    if (const auto value = CommandLine::number(text)) LUMORA_CHECK(std::isfinite(*value));
    // The bounds are drawn independently. When lower is above upper, no value meets both, so the
    // reader has to refuse everything.
    if (const auto value = CommandLine::whole(text, lower, upper)) LUMORA_CHECK(*value >= lower && *value <= upper);
    // Text such as "-1" must be refused, also with blanks before the sign.
    if (const auto value = CommandLine::seed(text)) {
        LUMORA_CHECK(!text.trimmed().startsWith(u'-'));
    }
    if (const auto value = CommandLine::size(text)) {
        LUMORA_CHECK(std::isfinite(value->width()) && std::isfinite(value->height()));
        LUMORA_CHECK(value->width() > 0 && value->height() > 0);
    }
    if (const auto day = CommandLine::day(text)) {
        // A real Gregorian day, written back as it was read.
        LUMORA_CHECK(QDate(day->year, day->month, day->day).isValid());
        LUMORA_CHECK(QString::fromStdString(day->key()) == text.trimmed());
    }
    // Only the exact stored form may be accepted, apart from blanks around it.
    if (const auto language = CommandLine::language(text)) {
        const std::string_view raw = rawValue(*language);
        LUMORA_CHECK(QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())) == text.trimmed());
    }

    // What a message shows of the text: no character a terminal would act
    // on, and short.
    const QString shown = CommandLine::shown(text, longest);
    for (const char32_t c : shown.toUcs4()) {
        const auto category = QChar::category(c);
        LUMORA_CHECK(category != QChar::Other_Control && category != QChar::Other_Format &&
                     category != QChar::Separator_Line && category != QChar::Separator_Paragraph);
    }
    // Counted in code points, up to ten for each one allowed plus three for the dots: 100 gives
    // 1003, 0 gives 3.
    LUMORA_CHECK(shown.toUcs4().size() <= longest * 10 + 3);
    // Text that fits must not look cut, unless the dots are its own.
    if (text.toUcs4().size() <= longest) LUMORA_CHECK(!shown.endsWith(QLatin1String("...")) || text.endsWith("..."));
    return 0;
}
