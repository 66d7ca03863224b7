/*
 * Turns the arguments of `lumora render` into one PNG file and an exit status. run() parses them,
 * finds the picture in the pictures() table, refuses options that picture does not read and hands
 * the rest, wrapped in Arguments, to one render function; save() then encodes and writes the
 * image. A command line that cannot be followed is thrown as UsageError from whatever depth
 * notices it and caught in renderCommand(), while a failure to encode or write comes back as
 * notWritten. Since save() runs last, a refused command line never touches the output file.
 */
#include "render/render_command.h"

#include "render/command_line.h"
#include "files/regular_file.h"
#include "art/card.h"
#include "art/fireworks.h"
#include "art/icons.h"
#include "art/ink.h"
#include "art/lanterns.h"
#include "art/rain.h"
#include "art/scroll.h"
#include "core/card.h"
#include "core/couplet.h"
#include "core/fireworks.h"
#include "core/round.h"
#include "core/version.h"
#include "core/wish.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace lumora {
namespace {

// The command's exit statuses.
enum Status { written = 0, notWritten = 1, badCommandLine = 2 };

// A command line that cannot be followed; the command exits with badCommandLine.
struct UsageError {
    // Printed after "lumora render: " and followed by a hint at --help, so it carries neither a
    // prefix nor a final newline.
    QString message;
};

// Large enough for a 4K display at scale 2 and the card at scale 5, small
// enough that a typing slip does not ask for gigabytes.
constexpr int maximumSide = 16384;
// The limit on a side alone would let 16384 × 16384 = 268,435,456 pixels through, so the area is
// bounded too: 67,108,864 pixels, such as 16384 × 4096.
constexpr long long maximumPixels = 64LL * 1024 * 1024;

// This bounds only what --width accepts. checkPixels() still limits the bitmap, so a strip this
// wide can fit only at a scale of about 0.16 or less.
constexpr double maximumStrip = 100000;  // points: wider than any row of displays
// Pixels per point: denser than any display. Beyond it a tiny size at a huge
// scale only asks the painter for extents it cannot work with.
constexpr double maximumScale = 8;

// What a picture shows when the command line does not say.
constexpr double rainAt = 6;       // seconds: the first envelopes are well inside the screen
constexpr double fireworksAt = 3;  // seconds: several bursts at once
constexpr double lanternsAt = 0;   // seconds: hanging straight
// Its width is also the default strip of the lanterns, and the whole size is the example in the
// message about a bad --size.
constexpr QSizeF displaySize(1440, 900);
constexpr QSizeF scrollSize(72, 640);  // the scroll of a 1440 × 875 usable area
constexpr double iconSize = 1024;      // the icon's design canvas
// The defaults from here on serve twice, as fallbacks in the render functions and as text in
// options(), so a change reaches both.
constexpr uint64_t defaultSeed = 1;
constexpr double defaultScale = 1;
constexpr int defaultCaught = 8;
constexpr int defaultNumber = 8;
constexpr int defaultWish = 0;

// The upper end of --wish. The table needs at least one row, because the default row is used
// without a range check.
int lastWish() { return static_cast<int>(Wish::all().size()) - 1; }

// "1440x900"
QString sizeText(QSizeF size) { return QStringLiteral("%1x%2").arg(size.width()).arg(size.height()); }

// One row of the table behind the help text, the lookup of the picture and the check of its
// options. render() branches on the same name, so a new row needs a branch there too, or it draws
// the menu icon.
struct Picture {
    QString name;
    QStringList options;  // the ones it reads besides --out
    QString synopsis;
};

// Built on the first call and then kept, so the iterator run() holds while rendering stays valid
// and begin() and end() from separate calls belong to one vector.
const std::vector<Picture>& pictures()
{
    static const std::vector<Picture> all = {
        {"card", {"caught", "number", "wish", "day", "language", "scale"},
         QStringLiteral("[--caught N] [--number N] [--wish 0-%1] [--day YYYY-MM-DD] [--language L] [--scale S]")
             .arg(lastWish())},
        {"rain", {"seed", "at", "size", "scale", "reduced", "language", "catch"},
         "[--seed N] [--at SECONDS] [--size WxH] [--scale S] [--reduced] [--language L]\n"
         "             [--catch ID@SECONDS]..."},
        {"fireworks", {"seed", "at", "size", "scale", "reduced"},
         "[--seed N] [--at SECONDS] [--size WxH] [--scale S] [--reduced]"},
        {"lanterns", {"width", "at", "scale", "reduced"}, "[--width W] [--at SECONDS] [--scale S] [--reduced]"},
        {"scroll", {"text", "size", "language", "scale"}, "--text TEXT [--size WxH] [--language L] [--scale S]"},
        {"icon", {"size"}, "[--size N]"},
        {"menu-icon", {},
         QStringLiteral("(the tray's %1 × %2 point glyph at scale %3)")
             .arg(Ink::menuSize.width())
             .arg(Ink::menuSize.height())
             .arg(Ink::menuScale)},
    };
    return all;
}

QString description()
{
    QString text = QStringLiteral(
        "Draws one of Lumora's pictures into a PNG file. Needs no display.\n"
        "Sizes are in points; the PNG has size × scale pixels.\n"
        "\n"
        "Pictures:\n");
    for (const Picture& picture : pictures()) {
        // The negative width pads the name on the right to ten columns. With the two spaces before
        // it and the one after, each synopsis starts 13 columns in, which is also the indent of
        // the second line of the rain synopsis.
        text += QStringLiteral("  %1 %2\n").arg(picture.name, -10).arg(picture.synopsis);
    }
    text += QStringLiteral("\nExit status: %1 written, %2 the file could not be written, %3 a bad command line.")
                .arg(written)
                .arg(notWritten)
                .arg(badCommandLine);
    return text;
}

// An option must also be listed under a picture in pictures(), or run() refuses it everywhere. The
// parser is given no default values; the defaults here are only text. Options with a value name
// take a value, and "reduced", which has none, is a plain switch.
QList<QCommandLineOption> options()
{
    return {
        {"out", "Write the PNG to <file> (required).", "file"},
        {"caught",
         QStringLiteral("card: envelopes caught, 0 to %1 (default %2).").arg(Round::packetCount).arg(defaultCaught),
         "N"},
        {"number", QStringLiteral("card: the lucky number (default %1).").arg(defaultNumber), "N"},
        {"wish",
         QStringLiteral("card: the blessing, a row 0-%1 of the wish table (default %2).").arg(lastWish()).arg(defaultWish),
         QStringLiteral("0-%1").arg(lastWish())},
        {"day", "card: the day of the round (default today).", "YYYY-MM-DD"},
        {"language", "card, rain, scroll: en, zh-Hans or zh-Hant (default the system's language).", "L"},
        {"seed", QStringLiteral("rain, fireworks: the seed of the round or show (default %1).").arg(defaultSeed), "N"},
        {"at",
         QStringLiteral("rain, fireworks, lanterns: seconds since the start (defaults %1, %2 and %3).")
             .arg(rainAt)
             .arg(fireworksAt)
             .arg(lanternsAt),
         "SECONDS"},
        {"size",
         QStringLiteral("rain, fireworks: the display, default %1; scroll: default %2; icon: the side N, default %3.")
             .arg(sizeText(displaySize), sizeText(scrollSize))
             .arg(iconSize),
         "WxH"},
        {"width", QStringLiteral("lanterns: the width of the strip (default %1).").arg(displaySize.width()), "W"},
        {"scale", QStringLiteral("card, rain, fireworks, lanterns, scroll: pixels per point (default %1).").arg(defaultScale),
         "S"},
        {"reduced", "rain, fireworks, lanterns: as with reduced motion."},
        {"catch",
         QStringLiteral("rain: catch envelope ID (0-%1) at SECONDS by a tap on its centre; repeatable.")
             .arg(Round::packetCount - 1),
         "ID@SECONDS"},
        {"text",
         QStringLiteral("scroll: the line on the scroll (required), cleaned as the desktop cleans couplet lines: "
                        "at most %1 characters.")
             .arg(Couplet::maximum),
         "TEXT"},
    };
}

// Typed access to the parsed options; a bad value throws UsageError.
class Arguments {
public:
    explicit Arguments(const QCommandLineParser& parser) : parser_(parser) {}

    bool has(const QString& name) const { return parser_.isSet(name); }
    // The last value if the option was repeated, and an empty text if it is absent; has() tells an
    // absent option from an empty one.
    QString text(const QString& name) const { return parser_.value(name); }
    // All the values in the order given, which the repeatable --catch needs.
    QStringList texts(const QString& name) const { return parser_.values(name); }

    // The option's value as `parse` reads it, or `fallback` when it is not given.
    template <typename T, typename Parse>
    T read(const QString& name, T fallback, Parse parse, const QString& expected) const
    {
        if (!has(name)) {
            // The fallback does not pass through `parse`, so each caller's default has to lie
            // within its own limits already.
            return fallback;
        }
        const std::optional<T> value = parse(text(name));
        if (!value) {
            // bad() throws, so the dereference below is reached only with a value.
            bad(name, expected);
        }
        return *value;
    }

    // A number that `accept` allows.
    template <typename Accept>
    double number(const QString& name, double fallback, Accept accept, const QString& expected) const
    {
        // A text that is no number and a number that `accept` refuses both come back empty, so
        // read() reports both with the same `expected` words.
        const auto parse = [&](const QString& t) {
            const std::optional<double> value = CommandLine::number(t);
            return value && accept(*value) ? value : std::nullopt;
        };
        return read<double>(name, fallback, parse, expected);
    }

    double number(const QString& name, double fallback, double lower, double upper) const
    {
        // Both ends are allowed: from 0 to 10, 10 is read and 10.5 is refused.
        return number(name, fallback, [&](double v) { return v >= lower && v <= upper; },
                      QStringLiteral("a number from %1 to %2").arg(lower).arg(upper));
    }

    double nonNegative(const QString& name, double fallback) const
    {
        return number(name, fallback, [](double v) { return v >= 0; }, QStringLiteral("a number of at least 0"));
    }

    double positive(const QString& name, double fallback) const
    {
        return number(name, fallback, [](double v) { return v > 0; }, QStringLiteral("a number greater than 0"));
    }

    int whole(const QString& name, int fallback, int lower, int upper) const
    {
        const auto parse = [&](const QString& t) -> std::optional<int> {
            const std::optional<long long> value = CommandLine::whole(t, lower, upper);
            if (!value) return std::nullopt;
            // The value lies between two ints, so the cast cannot lose anything.
            return static_cast<int>(*value);
        };
        return read<int>(name, fallback, parse, QStringLiteral("a whole number from %1 to %2").arg(lower).arg(upper));
    }

    // A seed may use all 64 bits, up to 18446744073709551615. That is beyond the signed result of
    // CommandLine::whole(), hence a reader of its own.
    uint64_t seed() const
    {
        return read<uint64_t>("seed", defaultSeed, CommandLine::seed,
                              QStringLiteral("a whole number from 0 to %1").arg(std::numeric_limits<uint64_t>::max()));
    }

    QSizeF size(QSizeF fallback) const
    {
        return read<QSizeF>("size", fallback, CommandLine::size,
                            QStringLiteral("WIDTHxHEIGHT in points, such as %1").arg(sizeText(displaySize)));
    }

    Language language() const
    {
        if (!has("language")) {
            return CommandLine::systemLanguage();
        }
        // The option is known to be set here, so english is never returned as a fallback; read()
        // merely has to be given some value.
        return read<Language>("language", Language::english, CommandLine::language, QStringLiteral("en, zh-Hans or zh-Hant"));
    }

    // The system's date is asked for only without --day, so a day given on the command line does
    // not depend on the clock. The empty Day() below is a placeholder that read() never returns.
    Day day() const
    {
        if (!has("day")) {
            return CommandLine::today();
        }
        return read<Day>("day", Day(), CommandLine::day, QStringLiteral("a calendar day written YYYY-MM-DD"));
    }

    double scale() const
    {
        // The lower end is open and the upper one closed, which the range form of number() cannot
        // express: 0 is refused and 8 is accepted.
        return number("scale", defaultScale, [](double v) { return v > 0 && v <= maximumScale; },
                      QStringLiteral("a number greater than 0 and at most %1").arg(maximumScale));
    }

    // Quotes the option's own text, so call it only for an option that was given; for an absent
    // one the message would show an empty value.
    [[noreturn]] void bad(const QString& name, const QString& expected) const
    {
        throw UsageError{
            QStringLiteral("invalid value '%1' for --%2: expected %3").arg(CommandLine::shown(text(name)), name, expected)};
    }

private:
    // Only a reference, so the parser must outlive this object. run() makes one as a temporary
    // that lasts for a single render() call.
    const QCommandLineParser& parser_;
};

// Refuses pictures whose bitmap would be empty or absurdly large.
void checkPixels(QSizeF size, double scale)
{
    // Fractions of a pixel are dropped before the checks: 1.9 points at scale 0.5 make 0.95, which
    // counts as 0 and is refused. The figures stay doubles so that a size like 1e12, too large for
    // an int, can still be compared and printed.
    const double width = std::trunc(size.width() * scale);
    const double height = std::trunc(size.height() * scale);
    if (width < 1 || height < 1) {
        throw UsageError{QStringLiteral("the picture would be %1 × %2 pixels; it needs at least one pixel each way")
                             .arg(width)
                             .arg(height)};
    }
    // The default display at scale 8 is 11520 × 7200: each side fits, but 82,944,000 pixels are
    // too many. At scale 7 it is 10080 × 6300 = 63,504,000 pixels and passes.
    if (width > maximumSide || height > maximumSide || width * height > static_cast<double>(maximumPixels)) {
        // Twelve significant digits print a width of 1440000 in full; the default of six would
        // give 1.44e+06.
        throw UsageError{QStringLiteral("the picture would be %1 × %2 pixels; at most %3 on a side and %4 in all")
                             .arg(width, 0, 'g', 12)
                             .arg(height, 0, 'g', 12)
                             .arg(maximumSide)
                             .arg(maximumPixels)};
    }
}

QImage renderCard(const Arguments& a)
{
    const double scale = a.scale();
    checkPixels(Ink::cardSize(), scale);
    const int most = std::numeric_limits<int>::max();
    // Braced initialisers run in the order written, so of several bad values the first is
    // reported, --caught before --day. The range of --wish keeps the index inside the table.
    const Card card{
        // No round has more envelopes to catch.
        .caught = a.whole("caught", defaultCaught, 0, Round::packetCount),
        .number = a.whole("number", defaultNumber, 0, most),
        .wish = Wish::all()[static_cast<size_t>(a.whole("wish", defaultWish, 0, lastWish()))],
        .day = a.day(),
        .language = a.language(),
    };
    return Ink::card(card, scale);
}

// Catches the envelopes named by --catch ID@SECONDS, in time order, as clicks on their centres would.
void catchPackets(Round& round, const QStringList& requests, double at, Size size, bool reduced)
{
    struct Request {
        int id;
        double time;
        // Already escaped and shortened by shown(), so messages can use it as it is.
        QString text;
    };
    std::vector<Request> wanted;
    // IDs are accepted from 0 to one less than the number of envelopes; the search below goes by
    // the ID itself and not by position.
    const int lastPacket = static_cast<int>(round.packets().size()) - 1;
    for (const QString& request : requests) {
        const QStringList parts = request.split(u'@');
        const std::optional<long long> id =
            parts.size() == 2 ? CommandLine::whole(parts[0], 0, lastPacket) : std::nullopt;
        const std::optional<double> time = parts.size() == 2 ? CommandLine::number(parts[1]) : std::nullopt;
        // A catch later than --at would not have happened yet in the picture, so it is refused.
        // One at exactly --at is allowed.
        if (!id || !time || *time < 0 || *time > at) {
            throw UsageError{QStringLiteral("invalid value '%1' for --catch: expected ID@SECONDS with ID from 0 to "
                                            "%2 and SECONDS from 0 to --at (%3)")
                                 .arg(CommandLine::shown(request))
                                 .arg(lastPacket)
                                 .arg(at)};
        }
        wanted.push_back({static_cast<int>(*id), *time, CommandLine::shown(request)});
    }
    // Every request has been read by now, so a malformed one is reported before any tap. The
    // stable sort keeps requests for the same second in the order typed.
    std::stable_sort(wanted.begin(), wanted.end(), [](const Request& a, const Request& b) { return a.time < b.time; });

    for (const Request& request : wanted) {
        const auto packet = std::find_if(round.packets().begin(), round.packets().end(),
                                         [&](const Packet& p) { return p.id == request.id; });
        // An empty pose means there is no place to tap at that time. An ID that no envelope has
        // ends in the same case.
        const std::optional<Pose> pose =
            packet != round.packets().end() ? packet->pose(request.time, size, reduced) : std::nullopt;
        if (!pose) {
            throw UsageError{QStringLiteral("--catch %1: envelope %2 is not on screen at %3 s")
                                 .arg(request.text)
                                 .arg(request.id)
                                 .arg(request.time)};
        }
        // The size and the reduced flag are those renderRain() draws with. With others, the tap
        // would fall where the envelope is not in the picture.
        if (!round.tap(pose->center, request.time, size, reduced)) {
            throw UsageError{QStringLiteral("--catch %1: envelope %2 cannot be caught at %3 s "
                                            "(already caught, or too faint)")
                                 .arg(request.text)
                                 .arg(request.id)
                                 .arg(request.time)};
        }
        // A tap names a point and not an envelope, so one lying in front may take it. The newest
        // catch is therefore compared with the one asked for. By then the round has recorded the
        // wrong catch, but the throw ends the command before anything is drawn.
        const int caught = round.catches().back().packet.id;
        if (caught != request.id) {
            throw UsageError{QStringLiteral("--catch %1: envelope %2 lies in front of envelope %3 at %4 s; "
                                            "pick another time")
                                 .arg(request.text)
                                 .arg(caught)
                                 .arg(request.id)
                                 .arg(request.time)};
        }
    }
}

QImage renderRain(const Arguments& a)
{
    const QSizeF size = a.size(displaySize);
    const double scale = a.scale();
    checkPixels(size, scale);
    // Read before the catches, since it is the upper limit for their times.
    const double at = a.number("at", rainAt, 0, Round::duration);
    const bool reduced = a.has("reduced");
    const Language language = a.language();
    Round round(a.seed());
    // This changes the round, so it has to be finished before the round is drawn below.
    catchPackets(round, a.texts("catch"), at, fromQt(size), reduced);

    return Ink::bitmap(size, scale, [&](QPainter& p) {
        {
            // The rain view's own fill: nearly invisible, but every point of it takes clicks.
            Ink::Saved saved(p);
            // Source mode replaces the pixels instead of blending over them, so the fill has
            // exactly this alpha whatever was there before.
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.fillRect(QRectF(QPointF(0, 0), size), Ink::withAlpha(Qt::black, 0.025));
        }
        Ink::drawRain(p, size, round, at, reduced, language);
    });
}

QImage renderFireworks(const Arguments& a)
{
    const QSizeF size = a.size(displaySize);
    const double scale = a.scale();
    checkPixels(size, scale);
    const double at = a.number("at", fireworksAt, 0, Fireworks::duration);
    const bool reduced = a.has("reduced");
    // The show is made from the seed alone and is const; `at` only picks the moment of it that is
    // drawn.
    const Fireworks show(a.seed());
    return Ink::bitmap(size, scale, [&](QPainter& p) { Ink::fireworks(p, show, at, size, reduced); });
}

QImage renderLanterns(const Arguments& a)
{
    const double width = a.number("width", displaySize.width(), 0, maximumStrip);
    // The range above includes both its ends, so a width of 0 gets through it and is refused here.
    // The default is positive, so bad() has a typed value to quote.
    if (width <= 0) {
        a.bad("width", QStringLiteral("a number greater than 0"));
    }
    const double scale = a.scale();
    const QSizeF size(width, Ink::stringHeight);
    checkPixels(size, scale);
    // Only negative times are refused; unlike the rain and the fireworks, the lanterns are given
    // no end time.
    const double at = a.nonNegative("at", lanternsAt);
    const bool reduced = a.has("reduced");
    return Ink::bitmap(size, scale, [&](QPainter& p) {
        // The string goes first so that the lanterns are painted over it, and both take the same
        // width so that they belong to the same strip.
        Ink::drawString(p, width);
        for (const LanternAnchor& anchor : Ink::anchors(width)) {
            // With reduced motion the lanterns hang still.
            const double angle = reduced ? 0 : anchor.angle(at);
            Ink::lantern(p, anchor.point.x(), anchor.point.y(), anchor.scale, angle);
        }
    });
}

QImage renderScroll(const Arguments& a)
{
    // --text has no default, so its absence is reported apart from a bad value, which bad() would
    // quote.
    if (!a.has("text")) {
        throw UsageError{QStringLiteral("the scroll needs --text TEXT")};
    }
    // The same cleaning as the couplet the desktop hangs: controls become spaces, Couplet::maximum characters at most.
    const QString text = QString::fromStdString(Couplet::clean(a.text("text").toStdString()));
    // Tested after the cleaning, because the cleaned line is the one that is drawn. bad() still
    // quotes the text as it was typed.
    if (text.isEmpty()) {
        a.bad("text", QStringLiteral("a line with at least one visible character"));
    }
    const QSizeF size = a.size(scrollSize);
    const double scale = a.scale();
    checkPixels(size, scale);
    const Language language = a.language();
    return Ink::bitmap(size, scale,
                       [&](QPainter& p) { Ink::scroll(p, text, QRectF(QPointF(0, 0), size), language); });
}

QImage renderIcon(const Arguments& a)
{
    double side = iconSize;
    if (a.has("size")) {
        // For the icon --size is one number, the side, so it is not read by size(): "256" is
        // accepted and "256x256" is refused.
        const std::optional<double> value = CommandLine::number(a.text("size"));
        if (!value || *value <= 0) {
            a.bad("size", QStringLiteral("the side of the icon in pixels, such as 256"));
        }
        side = *value;
    }
    // The icon takes no --scale, so a point is a pixel here and the side is checked at scale 1.
    checkPixels({side, side}, 1);
    return Ink::bitmap({side, side}, 1, [&](QPainter& p) { Ink::appIcon(p, side); });
}

QImage render(const Picture& picture, const Arguments& a)
{
    if (picture.name == "card") return renderCard(a);
    if (picture.name == "rain") return renderRain(a);
    if (picture.name == "fireworks") return renderFireworks(a);
    if (picture.name == "lanterns") return renderLanterns(a);
    if (picture.name == "scroll") return renderScroll(a);
    if (picture.name == "icon") return renderIcon(a);
    // Only "menu-icon" is left, since run() takes the picture from the table. It reads no options,
    // so there is no size from the user to check.
    return Ink::menuImage();
}

void print(std::FILE* stream, const QString& text)
{
    // The converted bytes live until the end of the full expression, so the pointer stays valid
    // while fputs() reads it.
    std::fputs(text.toLocal8Bit().constData(), stream);
}

// Writes into an existing node that is no regular file, such as /dev/null or
// a FIFO: a rename over it would destroy the node.
QString writeInto(const QString& path, const QByteArray& data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return file.errorString();
    }
    // The bytes go to the descriptor directly, past QFile's buffer. `file` has to stay in scope
    // until this returns, since its destructor closes the descriptor. As with replace(), an empty
    // text means success to save().
    return RegularFile::writeAll(file.handle(), data);
}

int save(const QImage& image, const QString& path)
{
    // The PNG is complete in memory before the target is opened, so a failed encoding leaves an
    // existing file as it was.
    const Ink::Encoded png = Ink::png(image);
    if (!png.ok()) {
        print(stderr, QStringLiteral("lumora render: cannot encode the picture: %1\n").arg(png.error));
        return notWritten;
    }
    const QFileInfo target(path);
    // /dev/null exists but is neither a file nor a folder, so it is written into. A new name, a
    // regular file and a folder all go to replace(), whose error is reported.
    const bool node = target.exists() && !target.isFile() && !target.isDir();
    const QString error = node ? writeInto(path, png.data) : RegularFile::replace(path, png.data);
    if (!error.isEmpty()) {
        print(stderr, QStringLiteral("lumora render: cannot write %1: %2\n").arg(CommandLine::shown(path, 200), error));
        return notWritten;
    }
    return written;
}

// Whether `name` is one of the arguments as given, byte for byte. Decoding
// turns bytes that are not UTF-8 into U+FFFD, and writing under the decoded
// name would make another file than the one asked for.
bool givenWhole(const QString& name, const std::vector<QByteArray>& raw)
{
    // Encoding the decoded name again gives the original bytes only if nothing was lost. A stray
    // byte 0xFF would return as EF BF BD, the UTF-8 form of U+FFFD, and match nothing. The name
    // may stand as an argument of its own or be joined to --out= in one.
    const QByteArray bytes = QFile::encodeName(name);
    return std::any_of(raw.begin(), raw.end(),
                       [&](const QByteArray& argument) { return argument == bytes || argument == "--out=" + bytes; });
}

// The checks run from the general to the particular: syntax, help, picture, its options, --out,
// and last the values as the picture reads them. Help therefore needs neither a picture nor --out.
int run(const QStringList& arguments, const std::vector<QByteArray>& raw)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(description());
    const QCommandLineOption help = parser.addHelpOption();
    parser.addOptions(options());
    parser.addPositionalArgument("picture", "card, rain, fireworks, lanterns, scroll, icon or menu-icon.");

    // parse() only reports an error, where process() would print it and exit by itself; this way
    // the wording and the exit status stay the command's own.
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            throw UsageError{QStringLiteral("unknown option '%1'").arg(CommandLine::shown(unknown.first()))};
        }
        throw UsageError{CommandLine::shown(parser.errorText(), 200)};
    }
    // addHelpOption() also defines --help-all, but the option it returns stands only for -h and
    // --help, so the other is asked for by name.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        QString text = parser.helpText();
        // The parser's own usage line knows nothing of the command word.
        text.replace(0, text.indexOf(u'\n'), QStringLiteral("Usage: lumora render <picture> --out FILE [options]"));
        print(stdout, text);
        return written;
    }

    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1) {
        throw UsageError{positional.isEmpty() ? QStringLiteral("which picture? name one of card, rain, fireworks, "
                                                               "lanterns, scroll, icon, menu-icon")
                                              : QStringLiteral("one picture at a time, not '%1'")
                                                    .arg(CommandLine::shown(positional.join(u' ')))};
    }
    const auto picture = std::find_if(pictures().begin(), pictures().end(),
                                      [&](const Picture& p) { return p.name == positional.first(); });
    if (picture == pictures().end()) {
        throw UsageError{QStringLiteral("unknown picture '%1'").arg(CommandLine::shown(positional.first()))};
    }
    // An option the picture would ignore is an error: `render icon --seed 5` fails instead of
    // quietly drawing the same icon. --out is exempt because every picture needs it.
    for (const QString& name : parser.optionNames()) {
        if (name != "out" && !picture->options.contains(name)) {
            throw UsageError{QStringLiteral("--%1 does not apply to the %2 picture").arg(name, picture->name)};
        }
    }
    // "--out=" counts as set but names no file, so the value is tested as well.
    if (!parser.isSet("out") || parser.value("out").isEmpty()) {
        throw UsageError{QStringLiteral("missing --out FILE")};
    }

    const QString out = parser.value("out");
    if (!givenWhole(out, raw)) {
        throw UsageError{QStringLiteral("the --out name is not valid UTF-8; writing it would make another file")};
    }
    // The render functions read their option values only now and may still throw UsageError, in
    // which case save() is not reached.
    const QImage image = render(*picture, Arguments(parser));
    return save(image, out);
}

// The handler in place before this command's own, stored by renderCommand(). Messages that the
// filter below does not drop are passed on to it.
QtMessageHandler qtHandler = nullptr;

// Qt warns at start when XDG_RUNTIME_DIR is unset (over SSH, from cron),
// though drawing needs no runtime folder; the command prints only its result.
void withoutRuntimeFolderWarning(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Both the type and the start of the text must match, so other warnings, including others from
    // QStandardPaths, still appear.
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) {
        return;
    }
    qtHandler(type, context, message);
}

}  // namespace

// Expects the command word "render" at argv[1]. argc is a reference because QGuiApplication keeps
// referring to it for as long as it lives.
int renderCommand(int& argc, char** argv)
{
    // Installed before the application object exists, so that a warning given while it starts is
    // filtered too.
    qtHandler = qInstallMessageHandler(withoutRuntimeFolderWarning);
    // Rendering never shows a window, so it always takes the offscreen
    // platform: the same pictures with or without a display, over SSH or in
    // a service, and no dependence on whatever QT_QPA_PLATFORM the session sets.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Copied before QGuiApplication is made, because it may remove options of its own from argv.
    // givenWhole() needs the bytes as they came, before any decoding.
    const std::vector<QByteArray> raw(argv, argv + argc);
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName("lumora");
    QGuiApplication::setApplicationVersion(QString::fromUtf8(installedVersion()));

    QStringList arguments = QGuiApplication::arguments();
    // The program name stays at index 0, where parse() expects and skips it. Were the command word
    // left in, it would count as a second picture and run() would refuse the command.
    arguments.removeAt(1);  // "render"
    try {
        // `app` is still alive during this call, as drawing and fonts need it, and it is destroyed
        // only after the status is known.
        return run(arguments, raw);
    } catch (const UsageError& error) {
        print(stderr, QStringLiteral("lumora render: %1\nTry 'lumora render --help'.\n").arg(error.message));
        return badCommandLine;
    }
}

}  // namespace lumora
