// The atomic writer and the bounded reader on real files: what replace()
// leaves behind when it cannot write, and what it does to links and modes.

#include "files/regular_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora {
namespace {

class RegularFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString path(const char* name) const { return dir_.filePath(name); }

    static void write(const QString& name, const QByteArray& bytes)
    {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    static QByteArray bytesOf(const QString& name)
    {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    QStringList files() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }

    QTemporaryDir dir_;
};

// Past a file-size limit the write fails with the system's words and the
// older file stays byte for byte, with no temporary file left.
TEST_F(RegularFileTest, AFileSizeLimitKeepsTheOlderFile)
{
    write(path("card.png"), "older");
    // What the program does for the whole process; here for this test only.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit tight = old;
    tight.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    const QString error = RegularFile::replace(path("card.png"), QByteArray(8192, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(error, qt_error_string(EFBIG));
    EXPECT_EQ(bytesOf(path("card.png")), "older");
    EXPECT_EQ(files(), QStringList{"card.png"});
}

// A symlink is written through to its target and stays a link; a file
// keeps its mode; what is not a regular file is refused and left as it is.
TEST_F(RegularFileTest, LinksModesAndSpecialFiles)
{
    ASSERT_TRUE(QDir(dir_.path()).mkdir("dotfiles"));
    write(path("dotfiles/settings.json"), "old");
    ASSERT_TRUE(QFile::link(path("dotfiles/settings.json"), path("settings.json")));
    EXPECT_EQ(RegularFile::replace(path("settings.json"), "new"), QString());
    EXPECT_TRUE(QFileInfo(path("settings.json")).isSymLink());
    EXPECT_EQ(bytesOf(path("dotfiles/settings.json")), "new");

    write(path("private"), "old");
    ASSERT_EQ(::chmod(QFile::encodeName(path("private")).constData(), 0600), 0);
    EXPECT_EQ(RegularFile::replace(path("private"), "new"), QString());
    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(path("private")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
    EXPECT_EQ(RegularFile::replace(path("fifo"), "new"), RegularFile::notRegularText());
    ASSERT_EQ(::lstat(QFile::encodeName(path("fifo")).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(RegularFile::read(path("fifo"), 100).status, RegularFile::Status::notRegular);
}

}  // namespace
}  // namespace lumora
