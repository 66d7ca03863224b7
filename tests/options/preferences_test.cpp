/*
 * Runs Preferences against real files in a temporary folder and checks both what it holds in
 * memory and what reaches the disk. A test puts bytes at the settings path or the legacy path,
 * builds a Preferences on that folder, changes it through its setters and then reads the file
 * afresh. Parameterised suites repeat one body over damaged records, other programs' edits,
 * unreadable files, special nodes and files that refuse writes. Building a second Preferences on
 * the same folder stands for the next run of the program. Edits from outside arrive through the
 * event loop, so some tests wait for them while others change a value before the loop can run.
 */
#include "options/preferences.h"

#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace lumora {
namespace {

// Handed both to Preferences and to Options::defaults, so the two sides of a comparison start from
// the same language list.
const QStringList kEnglish{"en-US"};

// The settings of a fresh folder: settings.json, and Lumora.conf as the
// QSettings of earlier versions kept it.
class PreferencesTest : public ::testing::Test {
protected:
    // The paths depend on the folder alone, so each Preferences built within one test meets the
    // same two files.
    SettingsFiles files() const { return SettingsFiles::in(dir_.path()); }
    QString path() const { return files().file; }
    QString legacyPath() const { return files().legacy; }

    // Stores `value` under `key` the way an earlier version would have.
    void storeLegacy(const QString& key, const QVariant& value)
    {
        // An explicit file name with IniFormat keeps QSettings inside the temporary folder, away
        // from the settings of the user running the tests.
        QSettings settings(legacyPath(), QSettings::IniFormat);
        settings.setValue(key, value);
        // Forces the value to disk now, so that the Preferences built next, and bytes read for
        // comparison, include it. A write error shows in status() only after this.
        settings.sync();
        // A fatal assertion in a helper returns from the helper alone; the calling test goes on,
        // already marked as failed.
        ASSERT_EQ(settings.status(), QSettings::NoError);
    }

    // Writes the settings file with these members.
    void storeJson(const QJsonObject& object) { writeFile(path(), QJsonDocument(object).toJson()); }

public:
    // Public and static because the lambdas of the ExternalEdit table call it from outside the
    // fixture. WriteOnly truncates, so the file ends up with exactly these bytes, and they are
    // flushed when `file` goes out of scope.
    static void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

protected:
    // A missing, an unopenable and an empty file all give empty bytes. A test that cares whether
    // the file exists has to ask QFileInfo::exists.
    static QByteArray bytesOf(const QString& name)
    {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The settings file's bytes; empty when it does not exist.
    QByteArray fileBytes() const { return bytesOf(path()); }

    // The whole settings file, read afresh.
    QJsonObject storedFile() const { return QJsonDocument::fromJson(fileBytes()).object(); }
    // "options" of a fresh reading of the file.
    QJsonObject storedObject() const { return storedFile().value("options").toObject(); }

    // GoogleTest builds a new fixture for each test, so each starts with an empty folder, which is
    // deleted along with its contents afterwards.
    QTemporaryDir dir_;
};

TEST_F(PreferencesTest, FreshStoreStartsWithDefaultsAndWritesNothing)
{
    // The first language decides, and its region is dropped while its script stays: zh-Hant-TW
    // gives zh-Hant.
    Preferences prefs(files(), {"zh-Hant-TW", "en-US"});
    Options expected;
    expected.language = "zh-Hant";
    EXPECT_EQ(prefs.value(), expected);
    EXPECT_FALSE(prefs.conflict());
    EXPECT_EQ(prefs.lastAutomaticShow(), 0);
    EXPECT_FALSE(prefs.trayNoticeShown());
    EXPECT_TRUE(prefs.loadError().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path()));
    EXPECT_FALSE(QFileInfo::exists(legacyPath()));
}

// Where a record was stored: in our own file, or in an earlier version's.
enum class Store { json, legacy };

// One stored value that must be turned down as an options record. `name` goes into the test's
// name, so it has to be unique and made of letters, digits or underscores.
struct BadRecord {
    const char* name;
    // A QByteArray is the text of a record; any other type stands for a value of the wrong kind in
    // the store, as the string list of NotBytes does.
    QVariant stored;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const BadRecord& record, std::ostream* os)
{
    *os << record.name;
}

// The record as a member of the settings file: what parses as JSON goes in
// as that value, anything else as text.
QJsonValue member(const QVariant& stored)
{
    // NotBytes goes this way: its list of two strings becomes a JSON array.
    if (stored.metaType().id() != QMetaType::QByteArray) return QJsonValue::fromVariant(stored);
    const QByteArray bytes = stored.toByteArray();
    // Text that does not parse, such as `language=en` or the empty record, leaves the document
    // null. Neither test below then matches and the text is stored as a JSON string.
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (document.isObject()) return document.object();
    if (document.isArray()) return document.array();
    return QString::fromUtf8(bytes);
}

// The tuple pairs a record with a store, so one body covers the reading of both files.
class BadRecordTest : public PreferencesTest,
                      public ::testing::WithParamInterface<std::tuple<BadRecord, Store>> {};

TEST_P(BadRecordTest, GivesDefaultsAndLeavesTheStoredBytes)
{
    const auto& [record, store] = GetParam();
    if (store == Store::legacy) {
        storeLegacy("options", record.stored);
    } else {
        storeJson({{"options", member(record.stored)}, {"lastAutomaticShow", 2026}});
    }
    // Both files are captured, because a bad record in one must not cause a write to the other
    // either. The file that a case does not use reads as empty bytes before and after.
    const QByteArray before = fileBytes();
    const QByteArray legacyBefore = bytesOf(legacyPath());
    {
        // The object is gone before the bytes are compared below, so a write made while it is
        // destroyed would be caught too.
        Preferences prefs(files(), kEnglish);
        EXPECT_EQ(prefs.value(), Options::defaults(kEnglish));
        EXPECT_TRUE(prefs.writeError().isEmpty());
        // A file over the size limit is refused as a whole, so the year beside the record can be
        // expected only from a file within it.
        if (store == Store::json && fileBytes().size() <= StoredSettings::maxFileSize) {
            EXPECT_EQ(prefs.lastAutomaticShow(), 2026) << "only the record is lost";
        }
    }
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(bytesOf(legacyPath()), legacyBefore);
}

// 1 << 20 is 1,048,576 characters of one byte each, so this couplet alone fills a mebibyte. The
// rest are defaults and the JSON is well formed, which leaves the size as the only ground for
// turning it down.
QByteArray megabyteRecord()
{
    Options options = Options::defaults(kEnglish);
    options.right = QString(1 << 20, QLatin1Char('x'));
    return options.toJson();
}

// Eleven records in two stores make 22 cases. Each of the JSON objects differs from a good record
// in one point: MissingMember, for example, lacks only `couplets`. That several have no `shortcut`
// is not their fault, as that member may be absent.
INSTANTIATE_TEST_SUITE_P(
    Records, BadRecordTest,
    ::testing::Combine(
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
            BadRecord{"NotJson", QByteArray("language=en")},
            BadRecord{"Truncated", QByteArray(R"({"language":"en",)")}, BadRecord{"Empty", QByteArray()},
            BadRecord{"Array", QByteArray("[]")}, BadRecord{"Megabyte", megabyteRecord()},
            BadRecord{"NotBytes", QVariant(QStringList{"a", "b"})}),
        ::testing::Values(Store::json, Store::legacy)),
    [](const auto& info) {
        // Joins both halves, as in MissingMemberInOurFile, since GoogleTest requires the names
        // within a suite to be unique.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == Store::json ? "InOurFile" : "InTheLegacyFile");
    });

TEST_F(PreferencesTest, LoadsGoodRecords)
{
    // Without braces or a language, so that each record below adds its own start and end. The
    // French one also gets a shortcut and the unknown member `extra`, which must not spoil it.
    const QByteArray base = R"("lanterns":false,"sound":true,"midnight":false,"couplets":true,"right":"上联","left":"下联")";
    const QByteArray french = QByteArray(R"({"language":"fr",)") + base + R"(,"shortcut":"⌃⇧⌘N","extra":[1]})";
    const QByteArray chinese = QByteArray(R"({"language":"zh-Hans",)") + base + "}";
    for (const Store store : {Store::json, Store::legacy}) {
        SCOPED_TRACE(store == Store::json ? "settings.json" : "Lumora.conf");
        // Both files are removed first: a settings.json left from the earlier round would take
        // precedence, and the legacy record would never be read.
        auto put = [&](const QByteArray& record) {
            QFile::remove(path());
            QFile::remove(legacyPath());
            if (store == Store::legacy) storeLegacy("options", record);
            else storeJson({{"options", QJsonDocument::fromJson(record).object()}});
        };
        put(french);
        {
            // Scoped so that this object, which watches its file, is gone before put(chinese)
            // swaps the files.
            Preferences prefs(files(), kEnglish);
            EXPECT_EQ(prefs.value().language, "fr");
            // The stored code stays fr while the display falls back to English. The two are
            // checked apart because loading must not overwrite the user's choice with the
            // fallback.
            EXPECT_EQ(prefs.value().displayLanguage(), Language::english);
            EXPECT_FALSE(prefs.value().lanterns);
            EXPECT_FALSE(prefs.value().midnight);
            EXPECT_TRUE(prefs.value().couplets);
            EXPECT_EQ(prefs.value().right, "上联");
            EXPECT_EQ(prefs.value().shortcut, Shortcut::newYear);
        }
        put(chinese);
        Preferences prefs(files(), kEnglish);
        EXPECT_EQ(prefs.value().language, "zh-Hans");
        // No `shortcut` member means that no shortcut is set; the record still counts as good.
        EXPECT_EQ(prefs.value().shortcut, std::nullopt);
    }
}

TEST_F(PreferencesTest, SameValueRewritesWithoutChanged)
{
    Preferences prefs(files(), kEnglish);
    int changes = 0;
    // The `changed` callback and the valueChanged signal follow different rules. Setting an equal
    // value must leave the callback alone but still emit the signal and write the file.
    prefs.changed = [&](const Options&) { ++changes; };
    QSignalSpy notified(&prefs, &Preferences::valueChanged);
    // Nothing is on disk in a fresh folder, so this call with an equal value is what creates the
    // file.
    prefs.setValue(prefs.value());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(notified.count(), 1);
    // Comparing objects instead of bytes leaves the order of members and the white space out of
    // it.
    EXPECT_EQ(storedObject(), QJsonDocument::fromJson(Options::defaults(kEnglish).toJson()).object());
}

TEST_F(PreferencesTest, RealChangeCallsChangedOnceWithThePreviousRecord)
{
    Preferences prefs(files(), kEnglish);
    std::vector<Options> previous;
    bool storedWhenCalled = false;
    // Memory and file are looked at inside the callback, because after setValue() returns the
    // order of the steps could no longer be seen.
    prefs.changed = [&](const Options& before) {
        previous.push_back(before);
        storedWhenCalled = !prefs.value().sound && storedObject().value("sound") == false;
    };
    Options quiet = prefs.value();
    quiet.sound = false;
    prefs.setValue(quiet);
    // Fatal, since previous[0] below would be out of range if the callback had not run.
    ASSERT_EQ(previous.size(), 1u);
    EXPECT_TRUE(previous[0].sound);
    EXPECT_TRUE(storedWhenCalled) << "the new record is kept and written before `changed` runs";
}

TEST_F(PreferencesTest, StoresExactlyTheRecord)
{
    {
        Preferences prefs(files(), {"zh-Hans-CN"});
        Options options = prefs.value();
        options.couplets = true;
        options.right = "天增岁月人增寿";
        options.left = "春满乾坤福满门";
        options.shortcut = Shortcut::rain;
        prefs.setValue(options);
        EXPECT_TRUE(prefs.writeError().isEmpty());
        // The whole object is compared, so a surplus member fails the test just as a missing one
        // does.
        EXPECT_EQ(storedObject(), (QJsonObject{{"language", "zh-Hans"},
                                               {"lanterns", true},
                                               {"sound", true},
                                               {"midnight", true},
                                               {"couplets", true},
                                               {"right", "天增岁月人增寿"},
                                               {"left", "春满乾坤福满门"},
                                               {"shortcut", "⌃⌥R"}}));
        // A write keeps members it finds in the file, so a cleared shortcut has to be taken out of
        // the stored record, not merely left out of the new one.
        options.shortcut.reset();
        prefs.setValue(options);
        EXPECT_FALSE(storedObject().contains("shortcut"));
    }
    // The next run reads it back.
    Preferences prefs(files(), kEnglish);
    // This run is given an English list, so zh-Hans can only have come from the file.
    EXPECT_EQ(prefs.value().language, "zh-Hans");
    EXPECT_EQ(prefs.value().left, "春满乾坤福满门");
}

TEST_F(PreferencesTest, ConflictAnnouncesOnlyChanges)
{
    Preferences prefs(files(), kEnglish);
    QSignalSpy spy(&prefs, &Preferences::conflictChanged);
    // Three calls give two signals: false to true is announced, true to true is silent, true to
    // false is announced.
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
        Preferences prefs(files(), kEnglish);
        prefs.setLastAutomaticShow(2027);
        EXPECT_EQ(prefs.lastAutomaticShow(), 2027);
    }
    // The temporary object loads from the file, so this proves that the year was stored and not
    // just remembered.
    EXPECT_EQ(Preferences(files(), kEnglish).lastAutomaticShow(), 2027);
    // Each must give 0 and not a near value: the text "2027" is not converted, 2027.5 is not cut
    // to 2027, and true is not taken as 1. 1e12 is a whole number, but one that does not fit in 32
    // bits.
    for (const QJsonValue& bad : {QJsonValue("soon"), QJsonValue("2027"), QJsonValue(2027.5), QJsonValue(true),
                                  QJsonValue(QJsonArray{1, 2}), QJsonValue(1e12)}) {
        storeJson({{"lastAutomaticShow", bad}});
        EXPECT_EQ(Preferences(files(), kEnglish).lastAutomaticShow(), 0) << QJsonDocument(QJsonArray{bad}).toJson().toStdString();
    }
    // With the last settings.json still in place the legacy values below would not be read, and
    // the 0 would come from the wrong file.
    QFile::remove(path());
    // The text "2027" is missing here on purpose of the format: an INI file keeps its values as
    // text, so digits are how a good year looks there.
    for (const QVariant& bad : {QVariant("soon"), QVariant(2027.5), QVariant(true), QVariant(QStringList{"1", "2"})}) {
        storeLegacy("lastAutomaticShow", bad);
        EXPECT_EQ(Preferences(files(), kEnglish).lastAutomaticShow(), 0) << bad.toString().toStdString();
    }
}

TEST_F(PreferencesTest, TrayNoticeIsRememberedForGood)
{
    {
        Preferences prefs(files(), kEnglish);
        prefs.setTrayNoticeShown();
        EXPECT_TRUE(prefs.trayNoticeShown());
    }
    EXPECT_TRUE(Preferences(files(), kEnglish).trayNoticeShown());
    // Pins the member's name and its type. The legacy file uses the same name for this flag.
    EXPECT_EQ(storedFile().value("noTrayNoticeShown"), true);
}

TEST_F(PreferencesTest, RecordTooLargeToReadBackIsNotWritten)
{
    Preferences prefs(files(), kEnglish);
    // Writes a good file first, so that `before` is not empty and a refused write that truncated
    // the file would show.
    prefs.setValue(prefs.value());
    const QByteArray before = fileBytes();
    Options huge = prefs.value();
    // U+4E2D takes three bytes in UTF-8. The couplet alone has maxStoredSize characters and three
    // times as many bytes, so with the other members around it the record is over the limit by
    // either count.
    huge.right = QString(Options::maxStoredSize, QChar(0x4E2D));
    prefs.setValue(huge);
    // Only the write is refused. The value still holds in memory, and writeError() tells that it
    // was not saved.
    EXPECT_EQ(prefs.value(), huge);
    EXPECT_FALSE(prefs.writeError().isEmpty());
    EXPECT_EQ(fileBytes(), before);
}

// An earlier version's file is taken over whole, even with junk QSettings
// cannot parse before [General], and never changed: nothing in it is lost.
TEST_F(PreferencesTest, TakesOverTheLegacyFileAndLeavesItAsItIs)
{
    // After the junk lines comes the form in which QSettings stores a QByteArray:
    // `@ByteArray(...)` with the inner quotes escaped. The raw strings need the delimiter `ini`
    // because the text itself contains a bracket followed by a quote, which would end a plain one.
    // [Other] is there to show that foreign groups stay untouched.
    const QByteArray legacy =
        "\x01\x02 not a settings line\n\"an unclosed quote\n[x\n[General]\n"
        R"ini(options="@ByteArray({\"language\":\"zh-Hant\",\"lanterns\":false,\"sound\":true,\"midnight\":true,)ini"
        R"ini(\"couplets\":false,\"right\":\"\",\"left\":\"\"})")ini"
        "\nlastAutomaticShow=2026\nnoTrayNoticeShown=true\n\n[Other]\nkept=yes\n";
    writeFile(legacyPath(), legacy);
    {
        Preferences prefs(files(), kEnglish);
        EXPECT_EQ(prefs.value().language, "zh-Hant");
        EXPECT_FALSE(prefs.value().lanterns);
        EXPECT_EQ(prefs.lastAutomaticShow(), 2026);
        EXPECT_TRUE(prefs.trayNoticeShown());
        EXPECT_FALSE(QFileInfo::exists(path())) << "nothing is written before a change";

        // Only the sound changes, yet this first write has to carry the year and the tray notice
        // into the new file as well. From then on the legacy file no longer counts, and whatever
        // was not copied would be lost.
        Options quiet = prefs.value();
        quiet.sound = false;
        prefs.setValue(quiet);
        EXPECT_TRUE(prefs.writeError().isEmpty()) << prefs.writeError().toStdString();
    }
    EXPECT_EQ(bytesOf(legacyPath()), legacy);
    const QJsonObject stored = storedFile();
    EXPECT_EQ(stored.value("lastAutomaticShow"), 2026);
    EXPECT_EQ(stored.value("noTrayNoticeShown"), true);
    EXPECT_EQ(storedObject().value("language"), "zh-Hant");
    EXPECT_EQ(storedObject().value("lanterns"), false);
    EXPECT_EQ(storedObject().value("sound"), false);

    // From now on our own file counts; the old one is not read again.
    ASSERT_TRUE(QFile::remove(legacyPath()));
    // 1999 differs from the 2026 in settings.json, so a reader that still looked at Lumora.conf
    // would give itself away.
    storeLegacy("lastAutomaticShow", 1999);
    Preferences again(files(), kEnglish);
    EXPECT_EQ(again.lastAutomaticShow(), 2026);
    EXPECT_FALSE(again.value().sound);
}

// Members of the settings file Lumora does not know survive its writes.
TEST_F(PreferencesTest, KeepsMembersItDoesNotKnow)
{
    // The unknown member is an object, so the check covers its nested contents and not just its
    // presence.
    storeJson({{"lastAutomaticShow", 2025}, {"fromANewerVersion", QJsonObject{{"a", 1}}}});
    Preferences prefs(files(), kEnglish);
    prefs.setLastAutomaticShow(2026);
    EXPECT_EQ(storedFile().value("fromANewerVersion"), (QJsonObject{{"a", 1}}));
    EXPECT_EQ(storedFile().value("lastAutomaticShow"), 2026);
}

// Another program (an editor, a dotfile manager) changes the settings file
// while Lumora runs, in each of the ways they write. Lumora takes the change
// in, and its own next change writes only the member it changed, onto the
// file as it is then: the other program's couplet and members Lumora does
// not know stay.
struct ExternalEdit {
    const char* name;
    // Puts `bytes` at `path` the way the other program does; `folder` is its own.
    void (*write)(const QString& path, const QString& folder, const QByteArray& bytes);
};
void PrintTo(const ExternalEdit& c, std::ostream* os) { *os << c.name; }

// Both tests run for each way of writing: one lets the watch bring the edit in, the other changes
// a value before it can.
class ExternalEditTest : public PreferencesTest, public ::testing::WithParamInterface<ExternalEdit> {};

TEST_P(ExternalEditTest, IsTakenInAndKeptByTheNextChange)
{
    Options first = Options::defaults(kEnglish);
    first.right = "one";
    first.left = "two";
    storeJson({{"options", QJsonDocument::fromJson(first.toJson()).object()}});
    Preferences prefs(files(), kEnglish);
    // Fatal, because the wait below proves something only if the couplets were "one" and "two" to
    // begin with.
    ASSERT_EQ(prefs.value(), first);
    int changes = 0;
    prefs.changed = [&](const Options&) { ++changes; };

    QJsonObject edited = storedFile();
    QJsonObject options = edited.value("options").toObject();
    options["right"] = "春回大地";
    options["left"] = "福满人间";
    // One unknown member goes inside the record and another, `theirs`, beside it, since a write
    // has to merge at both levels.
    options["fromANewerVersion"] = true;
    edited["options"] = options;
    edited["theirs"] = QJsonObject{{"a", 1}};
    // In the symlink case the real file lies in this folder and settings.json points into it, so
    // the folder has to last until the end of the test.
    QTemporaryDir theirs;
    GetParam().write(path(), theirs.path(), QJsonDocument(edited).toJson());
    // Resolved after the edit, so in the symlink case this is the file in the other folder. If the
    // path still resolves to it after Lumora's write, the link was written through.
    const QString target = QFileInfo(path()).canonicalFilePath();

    EXPECT_TRUE(test::eventually([&] { return prefs.value().right == QStringLiteral("春回大地"); }))
        << "the change was not taken in";
    EXPECT_EQ(prefs.value().left, QStringLiteral("福满人间"));
    // The edit altered both couplet lines but counts as a single change.
    EXPECT_EQ(changes, 1);

    Options quiet = prefs.value();
    quiet.sound = false;
    prefs.setValue(quiet);
    EXPECT_TRUE(prefs.writeError().isEmpty()) << prefs.writeError().toStdString();
    EXPECT_EQ(QFileInfo(path()).canonicalFilePath(), target) << "a symlink was replaced";
    const QJsonObject now = storedFile();
    EXPECT_EQ(now.value("theirs"), (QJsonObject{{"a", 1}}));
    EXPECT_EQ(now.value("options").toObject().value("right"), "春回大地");
    EXPECT_EQ(now.value("options").toObject().value("fromANewerVersion"), true);
    EXPECT_EQ(now.value("options").toObject().value("sound"), false);
}

// Without waiting for the file's watch: a change written at once checks the
// file first.
TEST_P(ExternalEditTest, AChangeRightAfterTheEditKeepsItToo)
{
    Preferences prefs(files(), kEnglish);
    // Makes sure that there is a settings file for the other program to edit.
    prefs.setLastAutomaticShow(2026);
    QJsonObject edited = storedFile();
    QJsonObject options = QJsonDocument::fromJson(prefs.value().toJson()).object();
    options["couplets"] = true;
    edited["options"] = options;
    edited["theirs"] = 1;
    QTemporaryDir theirs;
    GetParam().write(path(), theirs.path(), QJsonDocument(edited).toJson());

    // No event loop has run since the edit, so this copy still carries the couplets value from
    // before it. setValue() must therefore store only what differs from the value Lumora held, the
    // sound, and must not put the old couplets back over the edited one.
    Options quiet = prefs.value();
    quiet.sound = false;
    prefs.setValue(quiet);
    const QJsonObject now = storedFile();
    EXPECT_EQ(now.value("theirs"), 1);
    EXPECT_EQ(now.value("options").toObject().value("couplets"), true);
    EXPECT_EQ(now.value("options").toObject().value("sound"), false);
    // The merge works in both directions: the edited member also arrives in memory, without
    // waiting for the watch.
    EXPECT_TRUE(prefs.value().couplets);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ExternalEditTest,
    ::testing::Values(
        ExternalEdit{"AtomicRename",
                     [](const QString& path, const QString&, const QByteArray& bytes) {
                         // The new file is completed beside the old one and then moved over it, so
                         // the path changes to a different inode in one step.
                         const QString temporary = path + ".new";
                         PreferencesTest::writeFile(temporary, bytes);
                         // ::rename replaces an existing target, whereas QFile::rename refuses to.
                         ASSERT_EQ(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()), 0);
                     }},
        ExternalEdit{"InPlace",
                     [](const QString& path, const QString&, const QByteArray& bytes) {
                         QFile file(path);
                         // The path keeps its inode, but the file is empty between the truncation
                         // and the flush of the new bytes, so a reader may meet it unfinished.
                         ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
                         ASSERT_EQ(file.write(bytes), bytes.size());
                     }},
        ExternalEdit{"SwapToASymlinkIntoADotfilesFolder",
                     [](const QString& path, const QString& folder, const QByteArray& bytes) {
                         const QString kept = folder + "/settings.json";
                         PreferencesTest::writeFile(kept, bytes);
                         // The link is made under another name because a link cannot be created
                         // over an existing file. The rename then puts the link itself in the
                         // place of settings.json.
                         const QString link = path + ".link";
                         ASSERT_TRUE(QFile::link(kept, link));
                         ASSERT_EQ(::rename(QFile::encodeName(link).constData(), QFile::encodeName(path).constData()), 0);
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

// A damaged file mended while Lumora runs is taken up: the error clears,
// its values come in, and changes are saved again.
TEST_F(PreferencesTest, AMendedFileIsTakenUpWithoutARestart)
{
    // Cut off inside the record. Nothing is taken from it, although its first members look
    // complete.
    const QByteArray damaged = R"({"options": {"language": "zh-Hant", "sound": false,)";
    writeFile(path(), damaged);
    Preferences prefs(files(), kEnglish);
    // Fatal, since without an error at the start the wait below would end at once and prove
    // nothing.
    ASSERT_FALSE(prefs.loadError().isEmpty());
    QSignalSpy told(&prefs, &Preferences::loadErrorChanged);

    Options mended = Options::defaults(kEnglish);
    mended.language = "zh-Hant";
    mended.sound = false;
    const QString temporary = path() + ".new";
    writeFile(temporary, QJsonDocument(QJsonObject{{"options", QJsonDocument::fromJson(mended.toJson()).object()}}).toJson());
    // QFile::rename does not replace an existing file, so the first call fails and the second half
    // removes the damaged file before it moves the mended one in.
    ASSERT_TRUE(QFile::rename(temporary, path()) || (QFile::remove(path()) && QFile::rename(temporary, path())));

    EXPECT_TRUE(test::eventually([&] { return prefs.loadError().isEmpty(); })) << prefs.loadError().toStdString();
    // A lower bound is enough, as removing and renaming are two separate changes on disk.
    EXPECT_GE(told.count(), 1);
    EXPECT_EQ(prefs.value(), mended);
    Options lit = prefs.value();
    lit.lanterns = false;
    prefs.setValue(lit);
    EXPECT_TRUE(prefs.writeError().isEmpty()) << prefs.writeError().toStdString();
    EXPECT_EQ(storedObject().value("lanterns"), false);
    EXPECT_EQ(storedObject().value("language"), "zh-Hant");
}

// A settings file Lumora cannot read is the user's to mend: it runs on the
// defaults, says why, and never replaces the file, until it has gone.
struct Unreadable {
    const char* name;
    QByteArray bytes;
};
void PrintTo(const Unreadable& c, std::ostream* os) { *os << c.name; }

class UnreadableTest : public PreferencesTest, public ::testing::WithParamInterface<Unreadable> {};

TEST_P(UnreadableTest, RunsOnDefaultsSaysWhyAndLeavesTheFile)
{
    writeFile(path(), GetParam().bytes);
    // The file gives no language, so the language of the error message has to come from this list.
    Preferences prefs(files(), {"zh-Hans"});
    EXPECT_EQ(prefs.value(), Options::defaults({"zh-Hans"}));
    EXPECT_TRUE(prefs.loadError().contains(path())) << prefs.loadError().toStdString();
    EXPECT_TRUE(prefs.loadError().contains(QStringLiteral("默认设置"))) << "in the user's language";

    // This change and the year below are refused on disk but kept in memory. When the file has
    // gone, the write caused by the tray notice has to take both along.
    Options quiet = prefs.value();
    quiet.sound = false;
    prefs.setValue(quiet);
    prefs.setLastAutomaticShow(2027);
    EXPECT_FALSE(prefs.writeError().isEmpty());
    EXPECT_EQ(fileBytes(), GetParam().bytes);

    // Once it is gone, the next write stores the values of now.
    ASSERT_TRUE(QFile::remove(path()));
    prefs.setTrayNoticeShown();
    EXPECT_TRUE(prefs.writeError().isEmpty()) << prefs.writeError().toStdString();
    EXPECT_EQ(storedObject().value("sound"), false);
    EXPECT_EQ(storedFile().value("lastAutomaticShow"), 2027);
}

QByteArray oversized()
{
    // Valid JSON, one byte over the limit.
    QByteArray bytes = R"({"lastAutomaticShow":2026,"padding":")";
    // The subtraction leaves room for the two closing bytes, and the 1 goes over the limit. The
    // opening is 37 bytes long, so with a limit of 100 the padding would be 100 - 37 - 2 + 1 = 62
    // and the total 37 + 62 + 2 = 101.
    bytes += QByteArray(StoredSettings::maxFileSize - bytes.size() - 2 + 1, 'x');
    bytes += "\"}";
    return bytes;
}

// Junk before the object makes our own file unreadable, although junk lines in the legacy file are
// passed over. NotAnObject is valid JSON, but with an array at the top.
INSTANTIATE_TEST_SUITE_P(Files, UnreadableTest,
                         ::testing::Values(Unreadable{"TooLarge", oversized()},
                                           Unreadable{"JunkBeforeTheObject", "junk\n{\"lastAutomaticShow\":2026}"},
                                           Unreadable{"NotAnObject", "[2026]"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Special files in the settings' place: never opened in a way that blocks,
// never replaced. A symlink to a regular file is followed.
struct Special {
    const char* name;
    mode_t type;  // of the node made at `where`
    // Counts for device nodes only; mknod ignores it for a FIFO, and mkdir does not take it.
    dev_t device;
    bool link;        // settings.json is a symlink to the node
    bool legacyNode;  // the node is at Lumora.conf instead
};
void PrintTo(const Special& c, std::ostream* os) { *os << c.name; }

class SpecialFileTest : public PreferencesTest, public ::testing::WithParamInterface<Special> {};

TEST_P(SpecialFileTest, NeverBlocksNorReplacesIt)
{
    const Special& c = GetParam();
    // With `link` the node lies elsewhere in the folder and settings.json will point to it.
    // Otherwise it takes the place of Lumora.conf or of settings.json itself.
    const QString node = c.link ? dir_.filePath("elsewhere") : c.legacyNode ? legacyPath() : path();
    const QByteArray name = QFile::encodeName(node);
    // Folders need mkdir, since mknod does not make them on Linux.
    const int made = c.type == S_IFDIR ? ::mkdir(name.constData(), 0755) : ::mknod(name.constData(), c.type | 0644, c.device);
    // Device nodes need a privilege that ordinary users lack, while a FIFO or a folder does not,
    // so without it only the device cases are skipped.
    if (made != 0) GTEST_SKIP() << "cannot make this node here (not root?)";
    if (c.link) {
        ASSERT_TRUE(QFile::link(node, path()));
    }

    // A plain open of a FIFO for reading waits for a writer, so a mistake in the loading code
    // would hang here instead of failing an expectation.
    Preferences prefs(files(), kEnglish);
    EXPECT_EQ(prefs.value(), Options::defaults(kEnglish));
    Options quiet = prefs.value();
    quiet.sound = false;
    prefs.setValue(quiet);
    EXPECT_EQ(prefs.value(), quiet);
    // A node at the legacy path only means that there is nothing to take over, so no error is
    // raised and saving works. At our own path, or behind its link, it stops both loading and
    // saving.
    if (c.legacyNode) {
        EXPECT_TRUE(prefs.loadError().isEmpty());
        EXPECT_TRUE(prefs.writeError().isEmpty()) << "our own file is written beside it";
    } else {
        EXPECT_TRUE(prefs.loadError().contains("not a regular file")) << prefs.loadError().toStdString();
        EXPECT_FALSE(prefs.writeError().isEmpty());
    }
    struct stat after {};
    // `name` is the node and not the link to it, and lstat would not follow a link put there
    // instead. The link cases check settings.json separately below.
    ASSERT_EQ(::lstat(name.constData(), &after), 0);
    EXPECT_EQ(after.st_mode & S_IFMT, c.type) << "the node was replaced";
    if (c.link) {
        EXPECT_TRUE(QFileInfo(path()).isSymLink());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, SpecialFileTest,
    ::testing::Values(Special{"Fifo", S_IFIFO, 0, false, false}, Special{"Folder", S_IFDIR, 0, false, false},
                      Special{"Device", S_IFCHR, makedev(1, 3), false, false},
                      Special{"LinkToFifo", S_IFIFO, 0, true, false},
                      Special{"LinkToDevice", S_IFCHR, makedev(1, 5), true, false},
                      Special{"LegacyFifo", S_IFIFO, 0, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreferencesTest, ASymlinkToARegularFileIsFollowedAndStaysALink)
{
    const QString target = dir_.filePath("dotfiles/settings.json");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
    writeFile(target, R"({"lastAutomaticShow":2026})");
    ASSERT_TRUE(QFile::link(target, path()));
    Preferences prefs(files(), kEnglish);
    EXPECT_EQ(prefs.lastAutomaticShow(), 2026);
    prefs.setLastAutomaticShow(2027);
    EXPECT_TRUE(prefs.writeError().isEmpty()) << prefs.writeError().toStdString();
    // Renaming a new file over settings.json would leave a regular file here and the old 2026 in
    // the target, so both ends of the link are checked.
    EXPECT_TRUE(QFileInfo(path()).isSymLink());
    EXPECT_EQ(QJsonDocument::fromJson(bytesOf(target)).object().value("lastAutomaticShow"), 2027);
}

// Ways a settings file refuses a write. Each makes the file unwritable for
// its scope; `made` is false where this machine cannot do it.
class Unwritable {
public:
    // The test holds its guard through a pointer to this base, and the derived destructors undo
    // the damage, so this one has to be virtual.
    virtual ~Unwritable() = default;
    bool made = false;
};

// Read-only by its mode; root ignores modes, so for root the file is also
// marked immutable where the file system allows.
class ReadOnlyFile : public Unwritable {
public:
    explicit ReadOnlyFile(const QString& path) : path_(path)
    {
        // The mode has to change before the flag is set, because an immutable file refuses changes
        // of mode.
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        if (::geteuid() == 0) immutable_ = setImmutable(true);
        // An ordinary user is stopped by the mode. For root only the flag counts, and where the
        // file system has none the test is skipped.
        made = ::geteuid() != 0 || immutable_;
    }
    ~ReadOnlyFile() override
    {
        // The flag goes first: while it is set not even root can change the mode or delete the
        // file, and the temporary folder could not be removed.
        if (immutable_) setImmutable(false);
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner);
    }

private:
    bool setImmutable(bool on)
    {
        // Opening for reading is enough for both ioctl calls and still works when the file has
        // lost its write permission.
        const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY);
        if (fd < 0) return false;
        int flags = 0;
        // The present flags are read first so that only one bit changes and the file's other
        // attributes stay. If the reading fails, `ok` is false and the flags are not written.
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
        // Growing a file past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With
        // the signal ignored the write fails with an error instead, which is what the code under
        // test has to handle.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit tiny = previous_;
        // Lowers only the soft limit, so no privilege is needed to raise it again. A file still
        // takes its first 8 bytes before it refuses more, so a partial write is part of this case.
        // The limit holds for the whole process, hence the short scope.
        tiny.rlim_cur = 8;
        made = ::setrlimit(RLIMIT_FSIZE, &tiny) == 0;
    }
    // The limit is restored before the handler. In the other order, a write past 8 bytes between
    // the two steps would end the process.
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
    // A factory and not a finished guard, because a guard takes effect when it is constructed, and
    // the test has to write a good file before that.
    std::function<std::unique_ptr<Unwritable>(const QString& path)> make;
};

void PrintTo(const UnwritableCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnwritableTest : public PreferencesTest, public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableTest, KeepsTheStoredBytesAndGoesOnInMemory)
{
    Preferences prefs(files(), kEnglish);
    prefs.setLastAutomaticShow(2026);
    prefs.setValue(prefs.value());
    ASSERT_TRUE(prefs.writeError().isEmpty());
    const QByteArray before = fileBytes();

    Options quiet = prefs.value();
    quiet.sound = false;
    {
        // Both refused changes fall within the life of this guard. Its destructor restores the
        // file before the bytes are compared and the next write is tried.
        const auto unwritable = GetParam().make(path());
        // GTEST_SKIP returns from the test, and the guard's destructor still runs on the way out.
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
    // Compared with `quiet` only the lanterns change, yet the sound that was refused earlier has
    // to reach the file with them.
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
