/*
 * Runs the built lumora program as a child process and judges it from outside: by its exit status,
 * what it prints, and the files it leaves. Most tests go through lumora(), which starts the
 * program and collects an Outcome, and the tests that expect a picture mainly go through
 * RenderTest::render(), which also opens the PNG and checks it. Tables of rows drive the
 * parameterised tests, so a new picture, refusal or output target is usually one more row. The
 * statuses expected here are 0 for a written picture, 2 for a refused command line and 1 for an
 * output that could not be written. Some tests need root to make device nodes or mount a file
 * system, and skip themselves without it.
 */
#include "core/round.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <ostream>

namespace lumora {
namespace {

// What one run of the program left behind. A status of -1 means it did not start or was ended by a
// signal, which no exit code from 0 to 255 can be mistaken for.
struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

// Runs the real lumora program without a display, as from a service or over SSH.
Outcome lumora(const QStringList& arguments, QProcessEnvironment environment = {},
               std::function<void()> inChild = nullptr)
{
    // An empty environment counts as none given: the caller's own is used, less the variables that
    // lead to a display. A caller that passes one has it used unchanged, DISPLAY included.
    if (environment.isEmpty()) {
        environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"}) {
            environment.remove(name);
        }
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    // The hook runs in the child between fork and exec, so a resource limit set there binds the
    // program and leaves the test process alone.
    if (inChild) process.setChildProcessModifier(inChild);
    process.start(QStringLiteral(LUMORA_BINARY), arguments);
    // -1 means no time limit, so a program that hangs hangs the test too. The result is false when
    // the program could not be started.
    const bool finished = process.waitForFinished(-1);
    Outcome run;
    // The condition groups as (finished && normal exit) ? code : -1. After a crash exitCode()
    // means nothing, so it is not read then.
    run.status = finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The number of pixels at least half opaque.
int opaquePixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // 128 of 255 is the first value that counts. A nearly clear background, such as the
            // rain's at alpha 6, adds nothing, so the sum measures what is drawn on top of it.
            count += qAlpha(image.pixel(x, y)) >= 128 ? 1 : 0;
        }
    }
    return count;
}

// GoogleTest builds a new fixture for each test and each table row, so no test sees the files of
// another.
class RenderTest : public testing::Test {
protected:
    QString path(const QString& name) const { return dir_.filePath(name); }

    // Renders, and checks that the file is a PNG of `pixels` with something drawn on it.
    QImage render(const QStringList& arguments, QSize pixels)
    {
        const QString file = path(QStringLiteral("picture.png"));
        // The name is the same for each call, so a picture left by an earlier call in the same
        // test could otherwise pass for the output of a run that wrote nothing.
        QFile::remove(file);
        const Outcome run = lumora(QStringList{"render"} + arguments + QStringList{"--out", file});
        // The checks here are EXPECT because ASSERT returns without a value, which a function
        // returning QImage cannot do. After a failure the image may be null, and opaquePixels()
        // then gives 0 as width and height are 0.
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << "a render that works says nothing: " << run.err.toStdString();
        QFile png(file);
        EXPECT_TRUE(png.open(QIODevice::ReadOnly));
        // Checked on the raw bytes, before any image reader interprets them: the eight-byte
        // signature has to stand at the very start of the file.
        EXPECT_TRUE(png.read(8).startsWith("\x89PNG\r\n\x1a\n"));
        const QImage image(file, "PNG");
        EXPECT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), pixels);
        EXPECT_GT(opaquePixels(image), 0);
        return image;
    }

    // Removed with its contents when the fixture is destroyed.
    QTemporaryDir dir_;
};

// One render that must succeed. The size is in pixels of the file, after scaling: 800x600 at scale
// 1.5 is expected as 1200 × 900.
struct Picture {
    const char* name;
    QStringList arguments;
    QSize pixels;

    // GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages
    // instead of a dump of the struct's bytes.
    friend void PrintTo(const Picture& row, std::ostream* out) { *out << row.name; }
};

class PictureTest : public RenderTest, public testing::WithParamInterface<Picture> {};

TEST_P(PictureTest, WritesAPngOfTheAskedPixelSize)
{
    // The returned image is dropped, since render() has already made the checks.
    render(GetParam().arguments, GetParam().pixels);
}

// The lambda turns the row's name into the end of the test's name, so names must be unique and
// hold only letters, digits and underscores. Sizes follow from the scale: the card's 1200 × 1500
// at 0.5 gives 600 × 750, and lanterns 700 wide and 124 high at 2 give 1400 × 248.
INSTANTIATE_TEST_SUITE_P(
    Pictures, PictureTest,
    testing::Values(
        Picture{"card", {"card", "--scale", "0.5"}, {600, 750}},
        Picture{"cardWithEveryOption",
                {"card", "--caught", "1", "--number", "99", "--wish", "39", "--day", "2028-01-26", "--language",
                 "zh-Hant"},
                {1200, 1500}},
        Picture{"rain", {"rain", "--size", "800x600", "--scale", "1.5", "--seed", "7", "--language", "zh-Hans"},
                {1200, 900}},
        Picture{"rainDefaults", {"rain"}, {1440, 900}},
        Picture{"rainReduced", {"rain", "--size", "640x400", "--at", "12", "--reduced"}, {640, 400}},
        Picture{"fireworks", {"fireworks", "--size", "640x400", "--at", "3.5", "--seed", "42"}, {640, 400}},
        Picture{"fireworksReduced", {"fireworks", "--size", "640x400", "--reduced"}, {640, 400}},
        Picture{"lanterns", {"lanterns"}, {1440, 124}},
        Picture{"lanternsSwinging", {"lanterns", "--width", "700", "--at", "1.2", "--scale", "2"}, {1400, 248}},
        Picture{"lanternsStill", {"lanterns", "--width", "450", "--reduced"}, {450, 124}},
        Picture{"scrollChinese", {"scroll", "--text", "春回大地", "--size", "60x600", "--scale", "2"}, {120, 1200}},
        Picture{"scrollLatin", {"scroll", "--text", "Good fortune", "--language", "en"}, {72, 640}},
        Picture{"icon", {"icon", "--size", "256"}, {256, 256}},
        Picture{"iconDefault", {"icon"}, {1024, 1024}},
        Picture{"menuIcon", {"menu-icon"}, {60, 54}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenderTest, RainFrameLiesOverTheViewsNearlyClearFill)
{
    // The expected alpha comes from 255 × 0.025 = 6.375, stored as 6. The corner pixel is read
    // because only the fill should be there.
    const QImage image = render({"rain", "--size", "400x300", "--at", "0"}, {400, 300});
    // Black at alpha 0.025 where nothing else is drawn: the round's first instant is empty.
    EXPECT_EQ(qAlpha(image.pixel(5, 5)), 6);
    // The colour is read without its alpha multiplied in, so a light fill of the same faintness
    // would show a high red value here and not 0.
    EXPECT_EQ(qRed(image.pixel(5, 5)), 0);
}

// Covers a catch that works, a second catch of the same envelope, and a catch of one that is not
// in view. The last two must be refused with no file written.
TEST_F(RenderTest, CatchShowsItsBurstAndBlessingCard)
{
    // An envelope well on screen at 5 s in a 800 × 600 view.
    const Size size{800, 600};
    // The command lines below give no --seed, so the ids found here fit only while the program's
    // default round is the one Round(1) builds.
    const Round round(1);
    std::optional<int> id;
    for (const Packet& packet : round.packets()) {
        const std::optional<Pose> pose = packet.pose(5, size, false);
        // Nearly opaque, and centred in the middle half of the 600-high view, so the plain frame
        // really shows the envelope that the catch replaces.
        if (pose && pose->alpha > 0.9 && pose->center.y > 150 && pose->center.y < 450) {
            id = packet.id;
            break;
        }
    }
    // ASSERT, because *id is read below and reading an empty optional is undefined.
    ASSERT_TRUE(id);
    // The frame is taken 0.2 s after the catch at 5 s, when the effects of the catch are on
    // screen.
    const QStringList frame{"rain", "--size", "800x600", "--at", "5.2", "--language", "en"};
    const QImage plain = render(frame, {800, 600});
    // Both renders use the same file name. That is fine because the plain image is already in
    // memory when its file is removed.
    const QImage caught = render(frame + QStringList{"--catch", QStringLiteral("%1@5").arg(*id)}, {800, 600});
    // The open envelope, its coins and the paper card add far more than the one envelope they replace.
    EXPECT_GT(opaquePixels(caught), opaquePixels(plain) + 5000);

    // Both catches, at 5 and 5.1, come before the frame at 5.2, so the time is no ground for
    // refusal: what is wrong is that the envelope was already caught.
    const Outcome behind = lumora({"render", "rain", "--size", "800x600", "--at", "5.2", "--catch",
                               QStringLiteral("%1@5").arg(*id), "--catch", QStringLiteral("%1@5.1").arg(*id),
                               "--out", path("twice.png")});
    EXPECT_EQ(behind.status, 2);
    EXPECT_TRUE(behind.err.contains("cannot be caught")) << behind.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path("twice.png")));

    std::optional<int> hidden;
    for (const Packet& packet : round.packets()) {
        // No pose means the envelope is not on screen at that moment. The catch below names the
        // same second, and the frame at 2 s lies after it, so only the missing envelope can be the
        // reason.
        if (!packet.pose(1, size, false)) {
            hidden = packet.id;
            break;
        }
    }
    ASSERT_TRUE(hidden);
    const Outcome offScreen = lumora({"render", "rain", "--size", "800x600", "--at", "2", "--catch",
                                      QStringLiteral("%1@1").arg(*hidden), "--out", path("hidden.png")});
    EXPECT_EQ(offScreen.status, 2);
    EXPECT_TRUE(offScreen.err.contains("not on screen")) << offScreen.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path("hidden.png")));
}

TEST_F(RenderTest, ChoosesTheOffscreenPlatformEvenWithADisplaySet)
{
    // A display that does not exist would make a windowing platform fail at start.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", ":97");
    environment.insert("QT_QPA_PLATFORM", "xcb");
    // This environment is not empty, so lumora() hands it on without removing the display
    // variables.
    const Outcome run = lumora({"render", "menu-icon", "--out", path("menu.png")}, environment);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(QImage(path("menu.png")).size(), QSize(60, 54));
}

TEST_F(RenderTest, HelpAndVersion)
{
    const Outcome top = lumora({"--help"});
    EXPECT_EQ(top.status, 0);
    EXPECT_TRUE(top.out.contains("render"));
    EXPECT_TRUE(top.out.contains("--sample-lanterns"));

    const Outcome version = lumora({"--version"});
    EXPECT_EQ(version.status, 0);
    // LUMORA_VERSION is a string literal from the build, joined to the one before it. Trimming
    // drops the line end.
    EXPECT_EQ(version.out.trimmed(), QStringLiteral("lumora " LUMORA_VERSION));

    const Outcome help = lumora({"render", "--help"});
    EXPECT_EQ(help.status, 0);
    // Stricter than a search: nothing may be printed ahead of the usage line.
    EXPECT_TRUE(help.out.startsWith("Usage: lumora render")) << help.out.toStdString();
    for (const char* word : {"card", "rain", "fireworks", "lanterns", "scroll", "icon", "menu-icon", "--out",
                             "--caught", "--number", "--wish", "--day", "--language", "--seed", "--at", "--size",
                             "--width", "--scale", "--reduced", "--catch", "--text"}) {
        EXPECT_TRUE(help.out.contains(QLatin1String(word))) << word;
    }
}

// Reads a text from the source tree, at most 1 MiB of it. A file that cannot be opened gives an
// empty string, so callers must check for that.
QString sourceText(const char* file)
{
    QFile f(QStringLiteral(LUMORA_SOURCE_DIR "/") + QLatin1String(file));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.read(1 << 20)) : QString();
}

// What --help, the README and the man page say of the same things agrees,
// and agrees with the program.
TEST_F(RenderTest, TheTextsAgreeWithEachOtherAndTheProgram)
{
    const Outcome bogus = lumora({"--bogus"});
    EXPECT_EQ(bogus.status, 2);
    EXPECT_TRUE(bogus.err.startsWith("lumora: unknown option '--bogus'")) << bogus.err.toStdString();

    const QString help = lumora({"--help"}).out;
    const QString fireworks = lumora({"fireworks", "--help"}).out;
    const QString card = lumora({"card", "--help"}).out;
    const QString readme = sourceText("README.md");
    const QString man = sourceText("data/lumora.1");
    // Without these two checks a missing file would pass the tests below that a phrase does not
    // occur.
    ASSERT_FALSE(readme.isEmpty());
    ASSERT_FALSE(man.isEmpty());
    // One Lumora per user, not per session.
    for (const QString* text : {&help, &readme, &man}) {
        // The start of the text is printed on failure to show which of the three it was.
        EXPECT_TRUE(text->contains("once per user")) << text->left(200).toStdString();
        EXPECT_FALSE(text->contains("per session")) << text->left(200).toStdString();
    }
    // The show plays without a compositor.
    EXPECT_FALSE(fireworks.contains("compositing")) << fireworks.toStdString();
    // The general help is left out of this list and the fireworks command's own help takes its
    // place. Case is ignored as the phrase may open a sentence.
    for (const QString* text : {&fireworks, &readme, &man}) {
        EXPECT_TRUE(text->contains("without a compositor", Qt::CaseInsensitive)) << text->left(200).toStdString();
    }
    // card does not start Lumora; the others do.
    EXPECT_TRUE(card.contains("card does not")) << card.toStdString();
    EXPECT_TRUE(help.contains("all but card start it first")) << help.toStdString();
    EXPECT_TRUE(man.contains("does not start it")) << man.toStdString();
    for (const QString* text : {&readme, &man}) {
        EXPECT_TRUE(text->contains("unknown command or option")) << text->left(200).toStdString();
    }
}

// One command line that must be refused. The expected message is UTF-8, since one row holds a ×
// sign, and is decoded as such before comparing.
struct Bad {
    const char* name;
    QStringList arguments;  // --out is added
    const char* says;       // part of the message

    friend void PrintTo(const Bad& row, std::ostream* out) { *out << row.name; }
};

class BadCommandLineTest : public RenderTest, public testing::WithParamInterface<Bad> {};

TEST_P(BadCommandLineTest, ExitsWithStatusTwoAndSaysWhy)
{
    const QString file = path("bad.png");
    // An output is added to each row so that a missing --out cannot be the reason for the refusal.
    // That case has its own test, MissingOutputIsABadCommandLine.
    const Outcome run = lumora(GetParam().arguments + QStringList{"--out", file});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(GetParam().says))) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(file));
    // Short lines without the raw controls of the bad value: a terminal shows them as written.
    for (const QString& line : run.err.split(u'\n')) {
        // Splitting has already taken out the line feeds, so the control characters looked for
        // next can include them. U+202E is looked for as well because it reverses the direction in
        // which a terminal shows the text after it.
        EXPECT_LE(line.size(), 200) << line.toStdString();
        EXPECT_FALSE(line.contains(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f\\x{202e}]"))))
            << line.toStdString();
    }
}

// Some rows combine values that look harmless together. 4000x3000 at scale 4 is 16000 × 12000, or
// 192 million pixels. A size of 1e-300 at scale 1e300 multiplies to a single pixel, yet the scale
// is refused; a width of 1e9 at 0.00001 comes to 10000 pixels, yet the width is refused. Envelope
// 48 does not exist although 48 may be caught, as ids count from 0. A catch at 3 s is too late for
// a frame at 2 s.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadCommandLineTest,
    testing::Values(
        Bad{"unknownCommand", {"paint", "card"}, "unknown command 'paint'"},
        Bad{"unknownOption", {"render", "card", "--colour", "red"}, "colour"},
        Bad{"unknownPicture", {"render", "teapot"}, "unknown picture 'teapot'"},
        Bad{"noPicture", {"render"}, "which picture"},
        Bad{"twoPictures", {"render", "card", "icon"}, "one picture at a time"},
        Bad{"optionOfAnotherPicture", {"render", "card", "--seed", "3"}, "--seed does not apply to the card"},
        Bad{"seedNotANumber", {"render", "rain", "--seed", "abc"}, "--seed"},
        Bad{"negativeSeed", {"render", "fireworks", "--seed", "-1"}, "--seed"},
        Bad{"wishOutOfTable", {"render", "card", "--wish", "40"}, "from 0 to 39"},
        Bad{"negativeCaught", {"render", "card", "--caught", "-1"}, "--caught"},
        Bad{"moreCaughtThanARoundHas", {"render", "card", "--caught", "2147483647"}, "from 0 to 48"},
        Bad{"noSuchDay", {"render", "card", "--day", "2027-02-30"}, "YYYY-MM-DD"},
        Bad{"dayWrittenOtherwise", {"render", "card", "--day", "6/2/2027"}, "YYYY-MM-DD"},
        Bad{"unknownLanguage", {"render", "card", "--language", "fr"}, "en, zh-Hans or zh-Hant"},
        Bad{"emptySize", {"render", "rain", "--size", "0x300"}, "--size"},
        Bad{"sizeWithoutHeight", {"render", "fireworks", "--size", "800"}, "--size"},
        Bad{"zeroScale", {"render", "lanterns", "--scale", "0"}, "--scale"},
        Bad{"scaleNotANumber", {"render", "card", "--scale", "nan"}, "--scale"},
        Bad{"tooManyPixels", {"render", "rain", "--size", "4000x3000", "--scale", "4"}, "pixels"},
        Bad{"hugePixelCountInShort", {"render", "rain", "--size", "1e308x1e308"}, "1e+308 × 1e+308 pixels"},
        Bad{"scaleAboveAnyDisplay", {"render", "card", "--scale", "9"}, "at most 8"},
        Bad{"tinyPictureAtHugeScale", {"render", "rain", "--size", "1e-300x1e-300", "--scale", "1e300"}, "--scale"},
        Bad{"controlsEscaped", {"render", "rain", "--seed", "1\x01\t\r2"}, "'1\\x01\\t\\r2'"},
        Bad{"bidiOverrideEscaped", {"render", "card", "--language", "en\u202Efr"}, "'en\\u202efr'"},
        Bad{"longValueShortened", {"render", "card", "--language", QString(100000, u'x')},
            "'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...'"},
        Bad{"longUnknownOptionShortened", {"render", "card", "--" + QString(100000, u'y')}, "yyy..."},
        Bad{"longPictureNameShortened", {"render", QString(100000, u'z') + "\x1b[2J"}, "zzz..."},
        Bad{"lessThanAPixel", {"render", "lanterns", "--width", "0.5"}, "pixel"},
        Bad{"rainAfterItsEnd", {"render", "rain", "--at", "21"}, "from 0 to 20"},
        Bad{"stripTooWide", {"render", "lanterns", "--width", "1e9", "--scale", "0.00001"}, "--width"},
        Bad{"lanternsBeforeTheStart", {"render", "lanterns", "--at", "-1"}, "at least 0"},
        Bad{"fireworksAfterTheShow", {"render", "fireworks", "--at", "9.5"}, "from 0 to 9"},
        Bad{"catchWithoutTime", {"render", "rain", "--catch", "3"}, "ID@SECONDS"},
        Bad{"catchOfNoSuchEnvelope", {"render", "rain", "--catch", "48@1"}, "ID@SECONDS"},
        Bad{"catchAfterTheFrame", {"render", "rain", "--at", "2", "--catch", "0@3"}, "ID@SECONDS"},
        Bad{"scrollWithoutText", {"render", "scroll"}, "--text"},
        Bad{"scrollOfSpaces", {"render", "scroll", "--text", "  \t "}, "--text"},
        Bad{"iconSizeNotANumber", {"render", "icon", "--size", "big"}, "--size"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenderTest, MissingOutputIsABadCommandLine)
{
    const Outcome run = lumora({"render", "icon"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains("--out"));
}

struct Unwritable {
    const char* name;
    // Empty stands for the test's own temporary folder, whose path is not known when the table is
    // built.
    QString out;

    friend void PrintTo(const Unwritable& row, std::ostream* out) { *out << row.name; }
};

class UnwritableTest : public RenderTest, public testing::WithParamInterface<Unwritable> {};

TEST_P(UnwritableTest, ExitsWithStatusOneAndLeavesNoFile)
{
    // The tests may run as root, so a missing folder, /proc and a folder stand in for a read-only place.
    const QString out = GetParam().out.isEmpty() ? dir_.path() : GetParam().out;
    const Outcome run = lumora({"render", "menu-icon", "--out", out});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains(out)) << run.err.toStdString();
    // Takes what follows the first "<path>: " in the message, so a message that ends at the path,
    // or does not put a colon after it, fails here.
    EXPECT_FALSE(run.err.section(out + ": ", 1).trimmed().isEmpty()) << "no reason given: " << run.err.toStdString();
    // Asks for a regular file and not for existence, because in one row the path is a folder that
    // is there before and after.
    EXPECT_FALSE(QFileInfo(out).isFile());
    // Hidden brings in names that start with a dot, which a plain listing would leave out.
    EXPECT_TRUE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());  // no temporary file left
}

INSTANTIATE_TEST_SUITE_P(Paths, UnwritableTest,
                         testing::Values(Unwritable{"missingFolder", "/nonexistent-lumora-folder/menu.png"},
                                         Unwritable{"procFilesystem", "/proc/lumora-menu.png"},
                                         Unwritable{"aFolder", QString()}),
                         [](const auto& info) { return std::string(info.param.name); });

// A special file that is already at the output path when the program starts.
struct Node {
    const char* name;
    mode_t type;     // S_IFCHR or S_IFIFO
    dev_t device;    // for a character device
    int status;      // of the render
    const char* says;

    friend void PrintTo(const Node& row, std::ostream* out) { *out << row.name; }
};

class NodeTest : public RenderTest, public testing::WithParamInterface<Node> {};

// The program must write into the node. Writing a new file and renaming it over the path would
// leave a regular file in its place, which the type check after the run catches.
TEST_P(NodeTest, IsWrittenIntoAndStaysWhatItWas)
{
    const QByteArray node = QFile::encodeName(path("node"));
    // Making a character device needs privilege on Linux while a FIFO does not, so the FIFO row
    // can still run where the others skip.
    if (::mknod(node.constData(), GetParam().type | 0666, GetParam().device) != 0) {
        GTEST_SKIP() << "cannot make device nodes here (not root?)";
    }
    // A FIFO needs a reader; the PNG fits its buffer.
    const int reader = GetParam().type == S_IFIFO ? ::open(node.constData(), O_RDONLY | O_NONBLOCK) : -1;
    // The FIFO is read only after the program has ended. A PNG larger than the pipe's buffer would
    // block the program's write, and the wait in lumora() has no time limit.
    const Outcome run = lumora({"render", "menu-icon", "--out", path("node")});
    EXPECT_EQ(run.status, GetParam().status) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(GetParam().says))) << run.err.toStdString();
    struct stat after {};
    ASSERT_EQ(::stat(node.constData(), &after), 0);
    // S_IFMT keeps the type bits and drops the permissions, which the umask may have changed.
    EXPECT_EQ(after.st_mode & S_IFMT, GetParam().type) << "the node was replaced";
    if (reader >= 0) {
        char head[8] = {};
        EXPECT_EQ(::read(reader, head, sizeof head), 8);
        EXPECT_EQ(QByteArray(head, 8), QByteArray("\x89PNG\r\n\x1a\n", 8));
        ::close(reader);
    }
}

// Device 1:3 is /dev/null on Linux and 1:7 is /dev/full, which opens normally and fails each write
// as a full disk would.
INSTANTIATE_TEST_SUITE_P(Nodes, NodeTest,
                         testing::Values(Node{"null", S_IFCHR, makedev(1, 3), 0, ""},
                                         Node{"full", S_IFCHR, makedev(1, 7), 1, "No space left on device"},
                                         Node{"fifo", S_IFIFO, 0, 0, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenderTest, AFullDiskSaysSoAndLeavesNoFile)
{
    const QByteArray mountPoint = QFile::encodeName(path("small"));
    ASSERT_TRUE(QDir(dir_.path()).mkdir("small"));
    // Mounting needs privilege. The icon at its default 1024 × 1024 has to come out larger than
    // these 16 KiB, or the write would succeed.
    if (::mount("lumora-test", mountPoint.constData(), "tmpfs", 0, "size=16k") != 0) {
        GTEST_SKIP() << "cannot mount a small file system here";
    }
    const QString out = path("small/icon.png");
    const Outcome run = lumora({"render", "icon", "--out", out});
    // EXPECT and not ASSERT from here on: returning early would skip the unmount and leave a
    // mounted file system inside the folder that the fixture removes.
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains(out + ": No space left on device")) << run.err.toStdString();
    // Listed while still mounted, since afterwards the path shows the bare mount point, which is
    // empty either way.
    EXPECT_TRUE(QDir(path("small")).entryList(QDir::Files | QDir::Hidden).isEmpty());
    ::umount2(mountPoint.constData(), MNT_DETACH);
}

// Under a file-size limit (ulimit -f) the kernel sends SIGXFSZ to a write
// past it, which would end Lumora with no word: the write fails instead.
TEST_F(RenderTest, AFileSizeLimitSaysSoAndKeepsTheOlderFile)
{
    const QString out = path("card.png");
    const QByteArray older = "an older picture";
    {
        // The inner block closes the file, so the old contents are on record before the program
        // runs.
        QFile file(out);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(older), older.size());
    }
    // The empty braces ask lumora() for its default environment, and the lambda lowers the limit
    // in the child alone.
    const Outcome run = lumora({"render", "card", "--out", out}, {}, [] {
        const rlimit limit{4096, 4096};  // the card is far larger
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    // Death by SIGXFSZ would come back from lumora() as -1.
    EXPECT_EQ(run.status, 1) << "ended by a signal: " << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(out + ": File too large")) << run.err.toStdString();
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The old contents survive only if the new picture is not written straight over them before it
    // is known to fit.
    EXPECT_EQ(file.readAll(), older);
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"card.png"});
}

// A name that is not UTF-8 would be decoded with U+FFFD in place of its
// bytes and name another file: it is refused and nothing is written.
TEST_F(RenderTest, AnOutputNameThatIsNotUtf8IsRefused)
{
    // QProcess takes its arguments as QString and encodes them itself, so lumora() cannot pass a
    // lone 0xFF byte. The shell's printf makes it from octal 377. After -c and the script, the
    // program becomes $0 and the folder $1, and exec puts the program in the shell's place, so the
    // exit code read below is its own.
    QProcess shell;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Fixes the character encoding to UTF-8 whatever the locale of the machine that runs the
    // tests.
    environment.insert("LC_ALL", "C.UTF-8");
    shell.setProcessEnvironment(environment);
    // The shell hands the program the raw bytes "a", 0xFF, "b.png".
    shell.start("/bin/sh", {"-c", R"sh(exec "$0" render menu-icon --out "$1/$(printf 'a\377b.png')")sh",
                            QStringLiteral(LUMORA_BINARY), dir_.path()});
    ASSERT_TRUE(shell.waitForFinished(-1));
    EXPECT_EQ(shell.exitCode(), 2);
    EXPECT_TRUE(shell.readAllStandardError().contains("not valid UTF-8"));
    EXPECT_TRUE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // The same name as valid UTF-8 is written as given.
    const QString name = path(QStringLiteral("a\u00FFb.png"));
    // U+00FF is encoded as the two bytes C3 BF, so this name differs on disk from the one with the
    // single byte FF.
    EXPECT_EQ(lumora({"render", "menu-icon", "--out", name}).status, 0);
    EXPECT_EQ(QImage(name).size(), QSize(60, 54));
}

// A symlink to a regular file is followed: the target gets the picture and
// the link stays a link.
TEST_F(RenderTest, ASymlinkIsFollowedAndKept)
{
    ASSERT_TRUE(QDir(dir_.path()).mkdir("target"));
    // Only the target folder exists so far. The link points at nothing until the program creates
    // the file through it.
    ASSERT_TRUE(QFile::link(path("target/icon.png"), path("link.png")));
    const Outcome run = lumora({"render", "menu-icon", "--out", path("link.png")});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // A rename over the link's own path would have turned it into a regular file.
    EXPECT_TRUE(QFileInfo(path("link.png")).isSymLink());
    EXPECT_EQ(QImage(path("target/icon.png")).size(), QSize(60, 54));
}

TEST_F(RenderTest, ReplacingAFileKeepsItsMode)
{
    // Root may overwrite a 0444 file; other users meet 0604 the same way.
    for (const mode_t mode : {mode_t(0444), mode_t(0604)}) {
        const QString file = path("kept.png");
        // The first pass leaves a read-only file, which other users than root could not open for
        // writing in the second. Removing it needs only write permission on the folder.
        QFile::remove(file);
        {
            QFile old(file);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        // Set after the file is closed and by chmod, which the umask does not affect. 0604 is
        // telling because a newly made file would normally get something else: 0666 under a umask
        // of 022 gives 0644.
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), mode), 0);
        const Outcome run = lumora({"render", "menu-icon", "--out", file});
        // Permission bits do not stop root from writing. For others a read-only file must be
        // refused, even though the folder would let them replace it.
        if (mode == 0444 && ::geteuid() != 0) {
            EXPECT_EQ(run.status, 1);
            continue;
        }
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(QImage(file).size(), QSize(60, 54));
        struct stat after {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &after), 0);
        // 07777 covers the set-id and sticky bits as well as the permissions.
        EXPECT_EQ(after.st_mode & 07777, mode) << std::oct << mode;
    }
}

TEST_F(RenderTest, ReplacesAnExistingFileWhole)
{
    const QString file = path("icon.png");
    {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100000, 'x'));
    }
    const Outcome run = lumora({"render", "icon", "--size", "32", "--out", file});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(QImage(file).size(), QSize(32, 32));
    // An image reader stops at the end of the PNG and would not notice old bytes behind it. Had
    // the 100000 bytes been overwritten without truncation, the size would still be 100000.
    EXPECT_LT(QFileInfo(file).size(), 100000);
}

}  // namespace
}  // namespace lumora
