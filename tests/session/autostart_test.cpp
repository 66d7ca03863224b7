#include "session/autostart.h"

#include <gtest/gtest.h>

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
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config()));
    }
    void TearDown() override
    {
        qputenv("HOME", savedHome_);
        if (savedConfig_.isNull()) qunsetenv("XDG_CONFIG_HOME");
        else qputenv("XDG_CONFIG_HOME", savedConfig_);
    }
    QString config() const { return home_.filePath(QStringLiteral("config")); }
    QString entry() const { return config() + QStringLiteral("/autostart/" LUMORA_APP_ID ".desktop"); }
    static void write(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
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
    for (const char* line : {"\nType=Application\n", "\nExec=lumora\n", "\nX-GNOME-Autostart-enabled=true\n"}) {
        EXPECT_TRUE(text.contains(line)) << line;
    }
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty()) {
        ADD_FAILURE() << "desktop-file-validate is missing: run script/bootstrap";
    } else {
        QProcess validate;
        validate.start(validator, {entry()});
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
    EXPECT_TRUE(error.contains(config() + QStringLiteral("/autostart"))) << error.toStdString();
    EXPECT_EQ(read(config() + QStringLiteral("/autostart")), "keep me");
    EXPECT_FALSE(Autostart::enabled());

    // An entry that cannot be removed stays, and says so.
    QFile::remove(config() + QStringLiteral("/autostart"));
    ASSERT_TRUE(QDir().mkpath(entry()));  // a folder in the entry's place
    EXPECT_FALSE(Autostart::setEnabled(false).isEmpty());
    EXPECT_TRUE(QFileInfo(entry()).isDir());
}

// A FIFO or device in the entry's place: opening the FIFO to read would wait
// for a writer with the settings window frozen; replacing or removing
// either would destroy what is not ours.
struct SpecialEntry {
    const char* name;
    mode_t type;
    dev_t device;
};
void PrintTo(const SpecialEntry& c, std::ostream* out) { *out << c.name; }

class AutostartSpecialTest : public AutostartTest, public ::testing::WithParamInterface<SpecialEntry> {};

TEST_P(AutostartSpecialTest, IsNeverOpenedForLongNorReplacedNorRemoved)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(entry()).absolutePath()));
    const QByteArray node = QFile::encodeName(entry());
    if (::mknod(node.constData(), GetParam().type | 0644, GetParam().device) != 0) {
        GTEST_SKIP() << "cannot make this node here (not root?)";
    }
    EXPECT_FALSE(Autostart::enabled());
    const QString on = Autostart::setEnabled(true);
    EXPECT_TRUE(on.contains(entry()) && on.contains("Not a regular file")) << on.toStdString();
    EXPECT_FALSE(Autostart::setEnabled(false).isEmpty());
    struct stat after {};
    ASSERT_EQ(::lstat(node.constData(), &after), 0);
    EXPECT_EQ(after.st_mode & S_IFMT, GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(Nodes, AutostartSpecialTest,
                         ::testing::Values(SpecialEntry{"Fifo", S_IFIFO, 0},
                                           SpecialEntry{"NullDevice", S_IFCHR, makedev(1, 3)}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumora
