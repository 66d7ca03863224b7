/*
 * Runs Autostart against real files in a throwaway home folder, checking where the login entry
 * goes, what it contains, and when it counts as enabled or broken. The fixture redirects the
 * environment before a test body runs and restores it afterwards, so the tests change process-wide
 * state and must not share a process in parallel. Most tests put a file, folder or link in place,
 * call Autostart's static functions, then look at the disk again. An empty string from
 * setEnabled() or problem() means success; other text is the message for the user.
 */
#include "session/autostart.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <optional>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace lumora {
namespace {

// Points the user's configuration at a temporary folder for one test.
class AutostartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.isValid());
        savedHome_ = qgetenv("HOME");
        savedConfig_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(home_.path()));
        // The folder itself is not created here, so the first setEnabled(true) has to make both it
        // and the autostart folder inside it.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config()));
    }
    void TearDown() override
    {
        qputenv("HOME", savedHome_);
        // A null array means the variable was not set at all. Writing it back would leave an empty
        // variable instead of none.
        if (savedConfig_.isNull()) qunsetenv("XDG_CONFIG_HOME");
        else qputenv("XDG_CONFIG_HOME", savedConfig_);
    }
    QString config() const { return home_.filePath(QStringLiteral("config")); }
    // Built separately from Autostart::path(), so that comparing the two is a real check.
    // LUMORA_APP_ID must be a string literal for the pieces to join.
    QString entry() const { return config() + QStringLiteral("/autostart/" LUMORA_APP_ID ".desktop"); }
    // The parent folder must already exist, and earlier contents are cut off. A failed ASSERT here
    // leaves only this helper; the calling test records the failure but runs on.
    static void write(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // A missing file and an empty one both give an empty array, so use this where some text is
    // expected.
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir home_;
    QByteArray savedHome_;
    QByteArray savedConfig_;
};

TEST_F(AutostartTest, WritesAValidEntryAndRemovesIt)
{
    EXPECT_EQ(Autostart::path(), entry());
    EXPECT_FALSE(Autostart::enabled());

    EXPECT_EQ(Autostart::setEnabled(true), QString()) << "the autostart folder is made as needed";
    EXPECT_TRUE(Autostart::enabled());
    const QByteArray text = read(entry());
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    // Run from a build tree, the entry names this very program by its path.
    const QByteArray running = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath().toUtf8();
    EXPECT_EQ(Autostart::program().toUtf8(), running);
    // The line breaks on both sides make each match a whole line: "\nExec=" cannot be satisfied by
    // the end of "TryExec=", nor can a path with extra arguments pass.
    for (const QByteArray& line : {QByteArray("\nType=Application\n"), "\nExec=" + running + "\n",
                                   "\nTryExec=" + running + "\n", QByteArray("\nX-GNOME-Autostart-enabled=true\n")}) {
        EXPECT_TRUE(text.contains(line)) << line.toStdString() << "\n" << text.toStdString();
    }
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty()) {
        ADD_FAILURE() << "desktop-file-validate is missing: run script/bootstrap";
    } else {
        QProcess validate;
        validate.start(validator, {entry()});
        // The exit code means nothing until the process has finished, so a timeout ends the test
        // here.
        ASSERT_TRUE(validate.waitForFinished(30000));
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
    }

    EXPECT_EQ(Autostart::setEnabled(true), QString()) << "enabling twice is fine";
    EXPECT_EQ(Autostart::setEnabled(false), QString());
    EXPECT_FALSE(QFile::exists(entry()));
    EXPECT_FALSE(Autostart::enabled());
    EXPECT_EQ(Autostart::setEnabled(false), QString()) << "nothing to remove is no error";
}

TEST_F(AutostartTest, FollowsTheXdgConfigurationHome)
{
    const QString fallback = home_.filePath(QStringLiteral(".config"));
    const struct {
        const char* what;
        // Optional because unset and set-but-empty are separate cases, though both must lead to
        // the fallback folder.
        std::optional<QByteArray> value;  // none: unset
        QString folder;
    } cases[] = {
        {"set", QFile::encodeName(config()), config()},
        {"unset", std::nullopt, fallback},
        {"empty", QByteArray(""), fallback},
        {"relative, which is invalid", QByteArray("relative/config"), fallback},
    };
    for (const auto& c : cases) {
        if (c.value) qputenv("XDG_CONFIG_HOME", *c.value);
        else qunsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(Autostart::path(), c.folder + QStringLiteral("/autostart/" LUMORA_APP_ID ".desktop")) << c.what;
    }
}

TEST_F(AutostartTest, AnEntrySwitchedOffByTheDesktopIsOff)
{
    // Enabling first also creates the autostart folder, which write() needs below.
    ASSERT_EQ(Autostart::setEnabled(true), QString());
    const struct {
        const char* what;
        QByteArray text;
        bool enabled;
    } cases[] = {
        {"Hidden (Xfce, KDE)", "[Desktop Entry]\nType=Application\nExec=lumora\nHidden=true\n", false},
        {"GNOME's switch", "[Desktop Entry]\nExec=lumora\nX-GNOME-Autostart-enabled = false\n", false},
        {"GNOME's switch on", "[Desktop Entry]\nExec=lumora\nX-GNOME-Autostart-enabled=true\n", true},
        {"Hidden in another group", "[Desktop Entry]\nExec=lumora\n[Desktop Action x]\nHidden=true\n", true},
        {"a longer key", "[Desktop Entry]\nExec=lumora\nHiddenFeature=true\n", true},
    };
    // Each pass overwrites the same entry. The texts rule out a plain search for "Hidden": the key
    // must match in full and stand in the [Desktop Entry] group, while spaces around "=" are
    // allowed, as in "X-GNOME-Autostart-enabled = false".
    for (const auto& c : cases) {
        write(entry(), c.text);
        EXPECT_EQ(Autostart::enabled(), c.enabled) << c.what;
    }
    // Switching it on again replaces the desktop's switch with a fresh entry.
    write(entry(), cases[0].text);
    EXPECT_EQ(Autostart::setEnabled(true), QString());
    EXPECT_TRUE(Autostart::enabled());
}

TEST_F(AutostartTest, FailureIsReportedAndLosesNothing)
{
    // A file where the autostart folder belongs: nothing can be written.
    ASSERT_TRUE(QDir().mkpath(config()));
    write(config() + QStringLiteral("/autostart"), "keep me");
    const QString error = Autostart::setEnabled(true);
    EXPECT_FALSE(error.isEmpty());
    // The message has to name the folder that could not be made, not the entry that was to go in
    // it.
    EXPECT_TRUE(error.contains(config() + QStringLiteral("/autostart"))) << error.toStdString();
    EXPECT_EQ(read(config() + QStringLiteral("/autostart")), "keep me");
    EXPECT_FALSE(Autostart::enabled());

    // An entry that cannot be removed stays, and says so.
    QFile::remove(config() + QStringLiteral("/autostart"));
    ASSERT_TRUE(QDir().mkpath(entry()));  // a folder in the entry's place
    EXPECT_FALSE(Autostart::setEnabled(false).isEmpty());
    EXPECT_TRUE(QFileInfo(entry()).isDir());
    // Clears the folder so that a plain file can take the name "autostart" again below.
    QDir(config() + QStringLiteral("/autostart")).removeRecursively();

    // In the user's language.
    write(config() + QStringLiteral("/autostart"), "keep me");
    EXPECT_TRUE(Autostart::setEnabled(true, Language::simplified).startsWith(QString::fromUtf8("无法创建文件夹")));
    EXPECT_TRUE(Autostart::setEnabled(true, Language::traditional).startsWith(QString::fromUtf8("無法建立資料夾")));
}

// Sets PATH for one scope.
class Path {
public:
    // The old value is saved in the initializer, before the body replaces it. Objects that overlap
    // must end in reverse order, or the wrong PATH comes back.
    explicit Path(const QByteArray& value) : saved_(qgetenv("PATH")) { qputenv("PATH", value); }
    ~Path() { qputenv("PATH", saved_); }
    Path(const Path&) = delete;
    Path& operator=(const Path&) = delete;

private:
    QByteArray saved_;
};

TEST_F(AutostartTest, TheEntryStartsTheProgramThatWillReallyStart)
{
    // Canonical, so that a link to this program, like the one made below, resolves to the same
    // path and can be recognised as the same program.
    const QString running = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString bin = home_.filePath("bin");
    ASSERT_TRUE(QDir().mkpath(bin));

    // A "lumora" on PATH that is this program: installed, named by its name.
    ASSERT_TRUE(QFile::link(running, bin + "/lumora"));
    {
        // The temporary folder comes first, so its "lumora" wins over one in the system folders.
        // The block ends this object before the next Path saves the value.
        Path path(QFile::encodeName(bin) + ":/usr/bin:/bin");
        EXPECT_EQ(Autostart::program(), QStringLiteral("lumora"));
        ASSERT_EQ(Autostart::setEnabled(true), QString());
        EXPECT_TRUE(read(entry()).contains("\nExec=lumora\n"));
        EXPECT_TRUE(read(entry()).contains("\nTryExec=lumora\n"));
        EXPECT_EQ(Autostart::problem(), QString());
    }

    // Another program by that name (an older installation): this one's path.
    QFile::remove(bin + "/lumora");
    // The link must be gone by now: opening it for writing would follow it to the running test
    // program instead of making a second file.
    write(bin + "/lumora", "#!/bin/sh\n");
    // A PATH search passes over files without the execute bit, and the case "the name on PATH"
    // below needs this one to be found.
    QFile::setPermissions(bin + "/lumora", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Path path(QFile::encodeName(bin) + ":/usr/bin:/bin");
    EXPECT_EQ(Autostart::program(), running);

    // Entries whose program cannot start say so, in the user's language.
    const struct {
        const char* what;
        QByteArray text;
        // True when problem() should be empty. That includes an entry that is switched off, whose
        // missing program does no harm, and one whose TryExec is good although its Exec, "x", is
        // not a real program.
        bool works;
    } cases[] = {
        {"a name not on PATH", "[Desktop Entry]\nExec=lumora-gone\n", false},
        {"a path that is gone", "[Desktop Entry]\nTryExec=/nonexistent/lumora\nExec=/nonexistent/lumora\n", false},
        {"a quoted path that is gone", "[Desktop Entry]\nExec=\"/no where/lumora\"\n", false},
        {"a file that cannot run", "[Desktop Entry]\nExec=" + QFile::encodeName(entry()) + "\n", false},
        {"the name on PATH", "[Desktop Entry]\nExec=lumora\n", true},
        {"an absolute path", "[Desktop Entry]\nTryExec=" + QFile::encodeName(running) + "\nExec=x\n", true},
        {"switched off by the desktop", "[Desktop Entry]\nExec=lumora-gone\nHidden=true\n", true},
    };
    for (const auto& c : cases) {
        write(entry(), c.text);
        EXPECT_EQ(Autostart::problem().isEmpty(), c.works) << c.what;
    }
    write(entry(), cases[0].text);
    EXPECT_TRUE(Autostart::problem(Language::traditional).startsWith(QString::fromUtf8("登入時啟動無效")));
    QFile::remove(entry());
    EXPECT_EQ(Autostart::problem(), QString()) << "no entry, no problem";
}

// A FIFO or device in the entry's place: opening the FIFO to read would wait
// for a writer with the settings window frozen; replacing or removing
// either would destroy what is not ours.
struct SpecialEntry {
    const char* name;
    mode_t type;
    // Used by mknod for device nodes only; a FIFO ignores it, hence 0.
    dev_t device;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace.
// It makes failures show the name rather than raw bytes.
void PrintTo(const SpecialEntry& c, std::ostream* out) { *out << c.name; }

class AutostartSpecialTest : public AutostartTest, public ::testing::WithParamInterface<SpecialEntry> {};

TEST_P(AutostartSpecialTest, IsNeverOpenedForLongNorReplacedNorRemoved)
{
    // mknod does not create parent folders.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(entry()).absolutePath()));
    const QByteArray node = QFile::encodeName(entry());
    // Making a device node needs privileges that a FIFO does not, so an ordinary user may see one
    // case run and the other skipped.
    if (::mknod(node.constData(), GetParam().type | 0644, GetParam().device) != 0) {
        GTEST_SKIP() << "cannot make this node here (not root?)";
    }
    EXPECT_FALSE(Autostart::enabled());
    const QString on = Autostart::setEnabled(true);
    EXPECT_TRUE(on.contains(entry()) && on.contains("Not a regular file")) << on.toStdString();
    EXPECT_FALSE(Autostart::setEnabled(false).isEmpty());
    struct stat after {};
    // lstat looks at the node itself, so a link left in its place would show up as a changed type.
    // S_IFMT drops the permission bits: S_IFIFO | 0644 compares as S_IFIFO.
    ASSERT_EQ(::lstat(node.constData(), &after), 0);
    EXPECT_EQ(after.st_mode & S_IFMT, GetParam().type);
}

// The last argument turns each name into the test's suffix, such as "Fifo", so names must be
// unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Nodes, AutostartSpecialTest,
                         ::testing::Values(SpecialEntry{"Fifo", S_IFIFO, 0},
                                           SpecialEntry{"NullDevice", S_IFCHR, makedev(1, 3)}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumora
