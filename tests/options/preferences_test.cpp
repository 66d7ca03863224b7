#include "options/preferences.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace lumora {
namespace {

const QStringList kEnglish{"en-US"};

// A settings file of its own in a fresh directory, as QSettings keeps it.
class PreferencesTest : public ::testing::Test {
protected:
    QString path() const { return dir_.filePath("Lumora.conf"); }

    // Stores `value` under `key` the way another run would have.
    void store(const QString& key, const QVariant& value)
    {
        QSettings settings(path(), QSettings::IniFormat);
        settings.setValue(key, value);
        settings.sync();
        ASSERT_EQ(settings.status(), QSettings::NoError);
    }

    // The file's bytes; empty when it does not exist.
    QByteArray fileBytes() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // "options" decoded from a fresh reading of the file.
    QJsonObject storedObject() const
    {
        QSettings settings(path(), QSettings::IniFormat);
        return QJsonDocument::fromJson(settings.value("options").toByteArray()).object();
    }

    QTemporaryDir dir_;
};

TEST_F(PreferencesTest, FreshStoreStartsWithDefaultsAndWritesNothing)
{
    QSettings settings(path(), QSettings::IniFormat);
    Preferences prefs(settings, {"zh-Hant-TW", "en-US"});
    Options expected;
    expected.language = "zh-Hant";
    EXPECT_EQ(prefs.value(), expected);
    EXPECT_FALSE(prefs.conflict());
    EXPECT_EQ(prefs.lastAutomaticShow(), 0);
    EXPECT_FALSE(QFileInfo::exists(path()));
}

struct BadRecord {
    const char* name;
    QVariant stored;
};

void PrintTo(const BadRecord& record, std::ostream* os)
{
    *os << record.name;
}

class BadRecordTest : public PreferencesTest, public ::testing::WithParamInterface<BadRecord> {};

TEST_P(BadRecordTest, GivesDefaultsAndLeavesTheStoredBytes)
{
    store("options", GetParam().stored);
    const QByteArray before = fileBytes();
    {
        QSettings settings(path(), QSettings::IniFormat);
        Preferences prefs(settings, kEnglish);
        EXPECT_EQ(prefs.value(), Options::defaults(kEnglish));
        EXPECT_TRUE(prefs.writeError().isEmpty());
    }
    EXPECT_EQ(fileBytes(), before);
}

QByteArray megabyteRecord()
{
    Options options = Options::defaults(kEnglish);
    options.right = QString(1 << 20, QLatin1Char('x'));
    return options.toJson();
}

INSTANTIATE_TEST_SUITE_P(
    Records, BadRecordTest,
    ::testing::Values(
        BadRecord{"MissingMember",
                  QByteArray(R"({"language":"en","lanterns":true,"sound":true,"midnight":true,)"
                             R"("right":"","left":""})")},
        BadRecord{"WrongType",
                  QByteArray(R"({"language":"en","lanterns":true,"sound":"yes","midnight":true,)"
                             R"("couplets":false,"right":"","left":""})")},
        BadRecord{"NullMember",
                  QByteArray(R"({"language":null,"lanterns":true,"sound":true,"midnight":true,)"
                             R"("couplets":false,"right":"","left":""})")},
        BadRecord{"UnknownShortcut",
                  QByteArray(R"({"language":"en","lanterns":true,"sound":true,"midnight":true,)"
                             R"("couplets":false,"right":"","left":"","shortcut":"⌃⌥X"})")},
        BadRecord{"ShortcutNotText",
                  QByteArray(R"({"language":"en","lanterns":true,"sound":true,"midnight":true,)"
                             R"("couplets":false,"right":"","left":"","shortcut":1})")},
        BadRecord{"NotJson", QByteArray("language=en")}, BadRecord{"Truncated", QByteArray(R"({"language":"en",)")},
        BadRecord{"Empty", QByteArray()}, BadRecord{"Array", QByteArray("[]")},
        BadRecord{"Megabyte", megabyteRecord()}, BadRecord{"NotBytes", QVariant(QStringList{"a", "b"})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreferencesTest, LoadsGoodRecords)
{
    const QByteArray base = R"("lanterns":false,"sound":true,"midnight":false,"couplets":true,"right":"上联","left":"下联")";
    store("options", QByteArray(R"({"language":"fr",)") + base + R"(,"shortcut":"⌃⇧⌘N","extra":[1]})");
    {
        QSettings settings(path(), QSettings::IniFormat);
        Preferences prefs(settings, kEnglish);
        EXPECT_EQ(prefs.value().language, "fr");
        EXPECT_EQ(prefs.value().displayLanguage(), Language::english);
        EXPECT_FALSE(prefs.value().lanterns);
        EXPECT_FALSE(prefs.value().midnight);
        EXPECT_TRUE(prefs.value().couplets);
        EXPECT_EQ(prefs.value().right, "上联");
        EXPECT_EQ(prefs.value().shortcut, Shortcut::newYear);
    }
    store("options", QByteArray(R"({"language":"zh-Hans",)") + base + "}");
    QSettings settings(path(), QSettings::IniFormat);
    Preferences prefs(settings, kEnglish);
    EXPECT_EQ(prefs.value().language, "zh-Hans");
    EXPECT_EQ(prefs.value().shortcut, std::nullopt);
}

TEST_F(PreferencesTest, SameValueRewritesWithoutChanged)
{
    QSettings settings(path(), QSettings::IniFormat);
    Preferences prefs(settings, kEnglish);
    int changes = 0;
    prefs.changed = [&](const Options&) { ++changes; };
    QSignalSpy notified(&prefs, &Preferences::valueChanged);
    prefs.setValue(prefs.value());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(notified.count(), 1);
    EXPECT_EQ(storedObject(), QJsonDocument::fromJson(Options::defaults(kEnglish).toJson()).object());
}

TEST_F(PreferencesTest, RealChangeCallsChangedOnceWithThePreviousRecord)
{
    QSettings settings(path(), QSettings::IniFormat);
    Preferences prefs(settings, kEnglish);
    std::vector<Options> previous;
    bool storedWhenCalled = false;
    prefs.changed = [&](const Options& before) {
        previous.push_back(before);
        storedWhenCalled = !prefs.value().sound && storedObject().value("sound") == false;
    };
    Options quiet = prefs.value();
    quiet.sound = false;
    prefs.setValue(quiet);
    ASSERT_EQ(previous.size(), 1u);
    EXPECT_TRUE(previous[0].sound);
    EXPECT_TRUE(storedWhenCalled) << "the new record is kept and written before `changed` runs";
}

TEST_F(PreferencesTest, StoresExactlyTheRecord)
{
    {
        QSettings settings(path(), QSettings::IniFormat);
        Preferences prefs(settings, {"zh-Hans-CN"});
        Options options = prefs.value();
        options.couplets = true;
        options.right = "天增岁月人增寿";
        options.left = "春满乾坤福满门";
        options.shortcut = Shortcut::rain;
        prefs.setValue(options);
        EXPECT_TRUE(prefs.writeError().isEmpty());
        EXPECT_EQ(storedObject(), (QJsonObject{{"language", "zh-Hans"},
                                               {"lanterns", true},
                                               {"sound", true},
                                               {"midnight", true},
                                               {"couplets", true},
                                               {"right", "天增岁月人增寿"},
                                               {"left", "春满乾坤福满门"},
                                               {"shortcut", "⌃⌥R"}}));
        options.shortcut.reset();
        prefs.setValue(options);
        EXPECT_FALSE(storedObject().contains("shortcut"));
    }
    // The next run reads it back.
    QSettings settings(path(), QSettings::IniFormat);
    Preferences prefs(settings, kEnglish);
    EXPECT_EQ(prefs.value().language, "zh-Hans");
    EXPECT_EQ(prefs.value().left, "春满乾坤福满门");
}

TEST_F(PreferencesTest, ConflictAnnouncesOnlyChanges)
{
    QSettings settings(path(), QSettings::IniFormat);
    Preferences prefs(settings, kEnglish);
    QSignalSpy spy(&prefs, &Preferences::conflictChanged);
    prefs.setConflict(true);
    prefs.setConflict(true);
    prefs.setConflict(false);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_TRUE(spy[0][0].toBool());
    EXPECT_FALSE(spy[1][0].toBool());
}

TEST_F(PreferencesTest, LastAutomaticShow)
{
    {
        QSettings settings(path(), QSettings::IniFormat);
        Preferences prefs(settings, kEnglish);
        prefs.setLastAutomaticShow(2027);
        EXPECT_EQ(prefs.lastAutomaticShow(), 2027);
    }
    QSettings settings(path(), QSettings::IniFormat);
    EXPECT_EQ(Preferences(settings, kEnglish).lastAutomaticShow(), 2027);
    for (const QVariant& bad : {QVariant("soon"), QVariant(2027.5), QVariant(true), QVariant(QStringList{"1", "2"})}) {
        store("lastAutomaticShow", bad);
        QSettings reread(path(), QSettings::IniFormat);
        EXPECT_EQ(Preferences(reread, kEnglish).lastAutomaticShow(), 0) << bad.toString().toStdString();
    }
}

TEST_F(PreferencesTest, RecordTooLargeToReadBackIsNotWritten)
{
    QSettings settings(path(), QSettings::IniFormat);
    Preferences prefs(settings, kEnglish);
    prefs.setValue(prefs.value());
    const QByteArray before = fileBytes();
    Options huge = prefs.value();
    huge.right = QString(Options::maxStoredSize, QChar(0x4E2D));
    prefs.setValue(huge);
    EXPECT_EQ(prefs.value(), huge);
    EXPECT_FALSE(prefs.writeError().isEmpty());
    EXPECT_EQ(fileBytes(), before);
}

// Ways a settings file refuses a write. Each makes the file unwritable for
// its scope; `made` is false where this machine cannot do it.
class Unwritable {
public:
    virtual ~Unwritable() = default;
    bool made = false;
};

// Read-only by its mode; root ignores modes, so for root the file is also
// marked immutable where the file system allows.
class ReadOnlyFile : public Unwritable {
public:
    explicit ReadOnlyFile(const QString& path) : path_(path)
    {
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        if (::geteuid() == 0) immutable_ = setImmutable(true);
        made = ::geteuid() != 0 || immutable_;
    }
    ~ReadOnlyFile() override
    {
        if (immutable_) setImmutable(false);
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner);
    }

private:
    bool setImmutable(bool on)
    {
        const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return ok;
    }

    QString path_;
    bool immutable_ = false;
};

// A full disk: no file may grow past a few bytes (even for root).
class FullDisk : public Unwritable {
public:
    FullDisk()
    {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit tiny = previous_;
        tiny.rlim_cur = 8;
        made = ::setrlimit(RLIMIT_FSIZE, &tiny) == 0;
    }
    ~FullDisk() override
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

struct UnwritableCase {
    const char* name;
    std::function<std::unique_ptr<Unwritable>(const QString& path)> make;
};

void PrintTo(const UnwritableCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnwritableTest : public PreferencesTest, public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableTest, KeepsTheStoredBytesAndGoesOnInMemory)
{
    QSettings settings(path(), QSettings::IniFormat);
    Preferences prefs(settings, kEnglish);
    prefs.setLastAutomaticShow(2026);
    prefs.setValue(prefs.value());
    ASSERT_TRUE(prefs.writeError().isEmpty());
    const QByteArray before = fileBytes();

    Options quiet = prefs.value();
    quiet.sound = false;
    {
        const auto unwritable = GetParam().make(path());
        if (!unwritable->made) GTEST_SKIP() << "cannot make the file unwritable here";
        prefs.setValue(quiet);
        prefs.setLastAutomaticShow(2027);
    }
    EXPECT_EQ(prefs.value(), quiet);
    EXPECT_FALSE(prefs.writeError().isEmpty());
    EXPECT_EQ(fileBytes(), before);

    // Once the file takes writes again, the next one stores the values of now.
    Options dark = quiet;
    dark.lanterns = false;
    prefs.setValue(dark);
    EXPECT_TRUE(prefs.writeError().isEmpty()) << prefs.writeError().toStdString();
    EXPECT_EQ(storedObject().value("sound"), false);
    EXPECT_EQ(storedObject().value("lanterns"), false);
    EXPECT_EQ(prefs.lastAutomaticShow(), 2027);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnwritableTest,
    ::testing::Values(
        UnwritableCase{"ReadOnlyFile", [](const QString& path) { return std::make_unique<ReadOnlyFile>(path); }},
        UnwritableCase{"FullDisk", [](const QString&) { return std::make_unique<FullDisk>(); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumora
