// The settings window on the test desktop: real widgets driven with QTest,
// bound to a store in a real settings file.

#include "core/couplet.h"
#include "options/preferences.h"
#include "windows/contrast.h"
#include "windows/placement.h"
#include "windows/settings_window.h"
#include "tests/support/session.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QAccessible>
#include <QRegularExpression>
#include <QTest>
#include <QTextLayout>
#include <QTimer>

#include <tuple>

#include <sys/stat.h>

namespace lumora {
namespace {

using test::eventually;

TEST(Contrast, MeasuresAsWcagAndDarkensOrangeUntilReadable)
{
    struct Row {
        QColor a, b;
        double ratio;
    };
    // The WCAG ratio is (lighter + 0.05) / (darker + 0.05) over relative luminance, so black and
    // white give 1.05 / 0.05 = 21 and equal colours give 1. The grey on white comes to 4.48, just
    // under the 4.5 asked of readable text, so rounding too freely would show here.
    for (const Row& row : {Row{Qt::black, Qt::white, 21}, Row{Qt::white, Qt::white, 1},
                           Row{QColor(0xFF, 0x95, 0x00), QColor(0xDE, 0xDE, 0xDE), 1.63},
                           Row{QColor(0x77, 0x77, 0x77), Qt::white, 4.48}}) {
        EXPECT_NEAR(contrast(row.a, row.b), row.ratio, 0.01) << row.a.name().toStdString();
        // Swapped arguments must give the same ratio, since the lighter colour goes on top
        // whichever side it comes in on.
        EXPECT_NEAR(contrast(row.b, row.a), row.ratio, 0.01);
    }
    const QColor orange(0xFF, 0x95, 0x00);
    // Orange reaches 1.63 on the light grey and about 2.2 on white, so both need a darker shade.
    // On the dark grey it already has about 6 and has to come back unchanged.
    for (const QColor background : {QColor(0xDE, 0xDE, 0xDE), QColor(Qt::white), QColor(0x30, 0x30, 0x30)}) {
        const QColor readable = readableOn(orange, background);
        EXPECT_GE(contrast(readable, background), 4.5) << background.name().toStdString();
        // A shade that was changed must land between 4.5 and 4.8. Without the upper bound,
        // returning black would pass on the light backgrounds.
        EXPECT_TRUE(readable == orange || contrast(readable, background) < 4.8) << "no darker than needed";
        // Three degrees leave room for rounding to 8-bit channels while the colour still counts as
        // the same orange.
        EXPECT_NEAR(readable.hslHue(), orange.hslHue(), 3);
    }
    // Black on white is far above the threshold, so it is returned as it came; it also has no hue
    // to preserve.
    EXPECT_EQ(readableOn(Qt::black, Qt::white), QColor(Qt::black));
}

TEST(PlaceInside, CentresAndKeepsTheTitleBarOnTheDisplay)
{
    // The display starts at (1440, 24), not at the origin, so a result that forgets to add the
    // display's own corner fails in every row.
    const QRect visible(1440, 24, 1280, 776);
    struct Row {
        const char* name;
        QSize size;
        QMargins frame;
        QPoint at;
    };
    // The point is the outer corner, frame included. A bare 500 x 556 window leaves (1280 - 500) /
    // 2 = 390 and (776 - 556) / 2 = 110. With the frame it is 502 x 581, leaving 389 and 97 (97.5
    // rounded down). At 1060 plus a 24 title bar the height exceeds 776, so centring would give a
    // negative offset; the top stays at 24 instead and the bottom hangs over. The last row does
    // the same on both axes.
    for (const Row& row : {
             Row{"fits", {500, 556}, {}, {1440 + 390, 24 + 110}},
             Row{"fits with a frame", {500, 556}, {1, 24, 1, 1}, {1440 + 389, 24 + 97}},
             Row{"taller", {500, 1060}, {0, 24, 0, 0}, {1440 + 390, 24}},
             Row{"wider and taller", {1500, 900}, {}, {1440, 24}},
         }) {
        EXPECT_EQ(placeInside(row.size, row.frame, visible), row.at) << row.name;
    }
}

// The labels of the window in one language, by the objects' names.
using Labels = std::map<std::string, QString>;

// A title as shown, without its Alt key marks ("&Language", "语言(&L)").
QString plain(QString text)
{
    // The bracketed key has to go first: "语言(&L)" loses its whole ending and becomes "语言", whereas
    // dropping the & first would leave "语言(L)", which the pattern no longer matches. "&Language"
    // does not match it and loses just its mark.
    static const QRegularExpression chineseKey(QStringLiteral("\\(&.\\)$"));
    return text.remove(chineseKey).remove(QLatin1Char('&'));
}

// Each test gets its own folder, preferences and open window, so nothing stored by one test is
// seen by the next. Tests change settings either through the widgets or through assign(), then
// compare three places: the widgets, prefs_->value() in memory and stored() on disk.
class SettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LUMORA_REQUIRE_DESKTOP();
        // The language list is fixed to en-US, so the window starts in English whatever the locale
        // of the machine. Several tests rely on that start.
        prefs_ = std::make_unique<Preferences>(SettingsFiles::in(dir_.path()), QStringList{"en-US"});
        holder_ = std::make_unique<SettingsWindow>(*prefs_, kPrivacy, kHelp);
        open();
    }

    // Tests call this again to get a new window built from the current settings, font and
    // environment. Pointers from find() belong to the earlier window and must be looked up anew
    // afterwards. The wait for exposure matters because geometry and focus mean little until the
    // window is really on the screen. A failed ASSERT here ends this helper, not the test that
    // called it.
    void open()
    {
        holder_->show([this] { ++previews_; });
        ASSERT_NE(holder_->window(), nullptr);
        ASSERT_TRUE(eventually([this] { return holder_->window()->windowHandle()->isExposed(); }));
    }

    // Finds by object name and by type together, in the window that is current at the time of the
    // call. A widget of another class under the same name therefore counts as missing: the failure
    // is recorded with the name, and null is returned.
    template <typename T = QWidget>
    T* find(const char* name)
    {
        T* widget = holder_->window()->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Collects the texts under the same keys that expectedLabels() uses. The two couplet fields
    // give their placeholders, which stay readable whether or not a line has been typed, and the
    // text for Off is the first entry of the shortcut box.
    Labels labels()
    {
        auto* shortcut = find<QComboBox>("shortcut");
        return {
            {"languageLabel", plain(find<QLabel>("languageLabel")->text())},
            {"sound", plain(find<QCheckBox>("sound")->text())},
            {"lanterns", plain(find<QCheckBox>("lanterns")->text())},
            {"heading", find<QLabel>("heading")->text()},
            {"midnight", plain(find<QCheckBox>("midnight")->text())},
            {"preview", plain(find<QPushButton>("preview")->text())},
            {"couplets", plain(find<QCheckBox>("couplets")->text())},
            {"right", find<QLineEdit>("right")->placeholderText()},
            {"left", find<QLineEdit>("left")->placeholderText()},
            {"coupletNote", find<QLabel>("coupletNote")->text()},
            {"shortcutLabel", plain(find<QLabel>("shortcutLabel")->text())},
            {"off", shortcut->itemText(0)},
            {"warning", find<QLabel>("warning")->text()},
            // The wording; where the lines may break is a matter of layout.
            {"roundNote", find<QLabel>("roundNote")->text().replace(QChar(0x00A0), QLatin1Char(' '))},
            {"help", find<QLabel>("help")->text()},
            {"privacy", find<QLabel>("privacy")->text()},
        };
    }

    // Reads the file afresh on each call, so it shows what reached the disk rather than what the
    // preferences hold. A file that is missing or does not parse gives an empty object; callers
    // can therefore poll it with eventually() before the first write has happened.
    QJsonObject stored()
    {
        QFile file(SettingsFiles::in(dir_.path()).file);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(file.readAll()).object().value("options").toObject();
    }

    // Changes a setting behind the window's back, as the menu does. The edit works on a copy of
    // the current options, so fields it does not touch keep their values.
    void assign(const std::function<void(Options&)>& edit)
    {
        Options options = prefs_->value();
        edit(options);
        prefs_->setValue(options);
    }

    const QUrl kPrivacy{"https://lumora.example/privacy/"};
    const QUrl kHelp{"mailto:support@lumora.example"};
    // Members are destroyed in reverse order: first the window, which holds a reference to the
    // preferences, then the preferences, then the folder. The folder has to go last, because text
    // still waiting to be written is saved when the preferences go.
    QTemporaryDir dir_;
    std::unique_ptr<Preferences> prefs_;
    std::unique_ptr<SettingsWindow> holder_;
    int previews_ = 0;
};

// Every text of the window, by the language that shows it.
Labels expectedLabels(Language l)
{
    auto t = [l](const char* en, const char* hans, const char* hant) {
        return QString::fromUtf8(text(l, en, hans, hant));
    };
    // The names must be the ones labels() returns, as expectLabels() looks each of them up there.
    return {
        {"languageLabel", t("Language", "语言", "語言")},
        {"sound", t("Rain sounds", "红包雨音效", "紅包雨音效")},
        {"lanterns", t("Hang lanterns on every display", "在所有显示器上挂灯笼", "在所有顯示器上掛燈籠")},
        {"heading", t("New Year traditions", "新春装饰", "新春裝飾")},
        {"midnight", t("Fireworks at Lunar New Year midnight", "大年初一零点放烟花", "大年初一零點放煙火")},
        {"preview", t("Preview", "预览", "預覽")},
        {"couplets", t("Hang my own couplets", "挂上我写的春联", "掛上我寫的春聯")},
        {"right", t("Right · First line", "右侧 · 上联", "右側 · 上聯")},
        {"left", t("Left · Second line", "左侧 · 下联", "左側 · 下聯")},
        {"coupletNote", t("Enter both lines, up to 36 characters each. Saved on this computer.",
                          "两句都填好才会显示，每句最多 36 字，仅存本机。",
                          "兩句都填好才會顯示，每句最多 36 字，只存本機。")},
        {"shortcutLabel", t("Start rain with", "红包雨快捷键", "紅包雨快速鍵")},
        {"off", t("Off", "关闭", "關閉")},
        {"warning", t("Shortcut unavailable. Choose another.", "快捷键被占用，请换一个。", "快速鍵已被佔用，請換一個。")},
        {"roundNote",
         t("During a round, clicks go to the rain on one display for 20 seconds. Press Esc to finish early.",
           "每场 20 秒，红包雨只接管所在屏幕的点击。按 Esc 可提前结束。",
           "每場 20 秒，紅包雨只接管所在螢幕的點擊。按 Esc 可提前結束。") +
             "\n" +
             t("Envelopes, coins and lucky numbers are just for fun. They have no cash value.",
               "红包、金币和幸运数字只是装饰，没有现金价值，不能兑换。",
               "紅包、金幣和幸運數字只是裝飾，沒有現金價值，不能兌換。")},
        {"help", "<a href=\"mailto:support@lumora.example\">" + t("Help", "联系支持", "聯絡支援") + "</a>"},
        {"privacy", "<a href=\"https://lumora.example/privacy/\">" + t("Privacy", "隐私", "隱私") + "</a>"},
    };
}

// Goes through the expected names; one that labels() lacks makes at() throw, which fails the test.
// The texts are compared as std::string so that a failure prints them in readable form.
void expectLabels(const Labels& actual, const Labels& expected)
{
    for (const auto& [name, text] : expected) {
        EXPECT_EQ(actual.at(name).toStdString(), text.toStdString()) << name;
    }
}

// The controls in order from the top, each whole inside the window.
void expectAllShown(QWidget* window)
{
    int previousTop = 0;
    for (const char* name : {"title", "language", "lanterns", "heading", "midnight", "couplets", "right", "left",
                             "coupletNote", "shortcut", "roundNote", "help", "version"}) {
        QWidget* widget = window->findChild<QWidget*>(name);
        ASSERT_NE(widget, nullptr) << name;
        // Widgets may sit inside nested panels, so their position is translated to window
        // coordinates before it is compared with the window's rectangle.
        const QRect frame(widget->mapTo(window, QPoint()), widget->size());
        EXPECT_TRUE(widget->isVisible()) << name;
        EXPECT_TRUE(window->rect().contains(frame)) << name << " is cut off";
        // A Fixed vertical policy means the size hint is the one right height, so any other value
        // shows that the layout ran out of room. Wrapping labels have no such single height and
        // are left to the containment check.
        if (widget->sizePolicy().verticalPolicy() == QSizePolicy::Fixed) {
            EXPECT_EQ(widget->height(), widget->sizeHint().height()) << name << " is squeezed";
        }
        // Equal tops pass, so controls that share a row may follow one another in the list.
        EXPECT_GE(frame.top(), previousTop) << name << " out of order";
        previousTop = frame.top();
    }
}

TEST_F(SettingsWindowTest, AFixedWindowThatShowsEverything)
{
    QWidget* window = holder_->window();
    EXPECT_EQ(window->size(), QSize(500, 556));
    // A window whose smallest and largest sizes are equal cannot be dragged to another size.
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "resizable";
    EXPECT_EQ(window->windowTitle(), "Lumora");
    EXPECT_FALSE(window->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(window->windowIcon().isNull());
    EXPECT_EQ(find<QLabel>("version")->text(), LUMORA_VERSION);
    expectLabels(labels(), expectedLabels(Language::english));

    expectAllShown(window);
    EXPECT_FALSE(find("warning")->isVisible());
}

TEST_F(SettingsWindowTest, LargerFontsMakeTheWindowTallerRatherThanCutIt)
{
    const QFont normal = QApplication::font();
    QFont large = normal;
    large.setPointSizeF(normal.pointSizeF() * 1.6);
    // The large font is set just for the opening and put back before any check, so later tests
    // start with the normal one. The window has to keep the height it took even after the font
    // goes back.
    QApplication::setFont(large);
    open();
    QApplication::setFont(normal);
    EXPECT_EQ(holder_->window()->width(), 500);
    EXPECT_GT(holder_->window()->height(), 556);
    expectAllShown(holder_->window());
}

TEST_F(SettingsWindowTest, ChoosingALanguageRelabelsEverythingAtOnce)
{
    auto* language = find<QComboBox>("language");
    EXPECT_EQ(language->currentText(), "English");
    language->setFocus();
    // Key presses go through the box's own handling and emit activated(), as a user's choice does.
    // setCurrentIndex() would not emit it, so a window listening to that signal would miss the
    // change.
    QTest::keyClick(language, Qt::Key_Down);
    QTest::keyClick(language, Qt::Key_Down);
    EXPECT_EQ(language->currentText(), "繁體中文");
    EXPECT_EQ(prefs_->value().language, "zh-Hant");
    EXPECT_EQ(stored().value("language"), "zh-Hant");
    expectLabels(labels(), expectedLabels(Language::traditional));
    // Chinese regions draw many of the same code points differently, so the font has to follow the
    // language along with the wording.
    EXPECT_TRUE(holder_->window()->font().families().contains("Noto Sans CJK TC"));

    // A change from elsewhere (the menu) shows at once as well.
    assign([](Options& o) { o.language = "zh-Hans"; });
    expectLabels(labels(), expectedLabels(Language::simplified));
    EXPECT_EQ(language->currentText(), "简体中文");
    EXPECT_TRUE(holder_->window()->font().families().contains("Noto Sans CJK SC"));

    // A language of no meaning here reads as English, with nothing picked.
    assign([](Options& o) { o.language = "fr"; });
    expectLabels(labels(), expectedLabels(Language::english));
    EXPECT_EQ(language->currentIndex(), -1);
}

TEST_F(SettingsWindowTest, EachToggleWritesItsFieldOnly)
{
    struct Row {
        const char* name;
        bool Options::*field;
    };
    std::optional<Options> previous;
    // The callback is handed the options as they were before the change, which the loop checks
    // against its own copy.
    prefs_->changed = [&](const Options& p) { previous = p; };
    for (const Row& row : {Row{"sound", &Options::sound}, Row{"lanterns", &Options::lanterns},
                           Row{"midnight", &Options::midnight}, Row{"couplets", &Options::couplets}}) {
        const Options before = prefs_->value();
        auto* toggle = find<QCheckBox>(row.name);
        toggle->setFocus();
        QTest::keyClick(toggle, Qt::Key_Space);
        Options expected = before;
        // The whole Options value is compared, with just this field flipped, so a toggle wired to
        // a second field or to the wrong one fails.
        expected.*row.field = !(before.*row.field);
        EXPECT_EQ(prefs_->value(), expected) << row.name;
        EXPECT_EQ(previous, before) << row.name;
        // Read without waiting: a toggle is on disk by the time the key press returns, unlike the
        // couplet lines, whose writes are delayed.
        EXPECT_EQ(stored().value(row.name).toBool(), expected.*row.field) << row.name;
        EXPECT_EQ(toggle->isChecked(), expected.*row.field) << row.name;
    }

    // The menu turning the sound back on is shown in the window.
    assign([](Options& o) { o.sound = true; });
    EXPECT_TRUE(find<QCheckBox>("sound")->isChecked());
    // The callback refers to a local of this test, while prefs_ lives on until the fixture is
    // destroyed, so it is removed before the local goes.
    prefs_->changed = nullptr;
}

// A setting that cannot be saved is said in the footnote, in the user's
// language, until a write succeeds; the value waits in memory for it.
TEST_F(SettingsWindowTest, ASettingThatCannotBeSavedIsSaidInTheFootnoteUntilAWriteSucceeds)
{
    const QString file = SettingsFiles::in(dir_.path()).file;
    // Taking away write permission would not stop a test run as root; a folder under the file's
    // name does.
    ASSERT_TRUE(QDir().mkpath(file));  // a folder in the file's place
    auto* sound = find<QCheckBox>("sound");
    sound->setFocus();
    QTest::keyClick(sound, Qt::Key_Space);
    EXPECT_FALSE(prefs_->value().sound);
    auto* note = find<QLabel>("roundNote");
    EXPECT_TRUE(note->text().startsWith("Settings could not be saved in " + file + ": Not a regular file."))
        << note->text().toStdString();
    expectAllShown(holder_->window());

    const std::pair<const char*, const char*> languages[] = {{"zh-Hans", "设置无法保存到 "},
                                                             {"zh-Hant", "設定無法儲存到 "}};
    // The file is still blocked, so after a change of language the message has to come back in the
    // new language instead of giving way to the usual note.
    for (const auto& [raw, start] : languages) {
        assign([&](Options& o) { o.language = raw; });
        EXPECT_TRUE(note->text().startsWith(QString::fromUtf8(start) + file)) << note->text().toStdString();
    }

    ASSERT_TRUE(QDir(file).removeRecursively());
    auto* lanterns = find<QCheckBox>("lanterns");
    lanterns->setFocus();
    // Removing the folder alone changes nothing in the window. It is this next setting that writes
    // again, and the write carries the sound and the language that had been waiting in memory.
    QTest::keyClick(lanterns, Qt::Key_Space);
    EXPECT_TRUE(prefs_->writeError().isEmpty());
    EXPECT_EQ(note->text().replace(QChar(0x00A0), QLatin1Char(' ')), expectedLabels(Language::traditional).at("roundNote"));
    // Compared as a JSON value, so a missing key fails here. toBool() would turn a missing key
    // into false and let it pass.
    EXPECT_EQ(stored().value("sound"), false) << "the value kept in memory is stored with the next write";
    EXPECT_EQ(stored().value("lanterns"), false);
    EXPECT_EQ(stored().value("language"), "zh-Hant");
}

// Opened over a damaged settings file, the footnote says why, and the Help
// and Privacy links are there all the same, in each language.
TEST_F(SettingsWindowTest, ASettingsErrorLeavesTheLinksInPlace)
{
    const QString file = SettingsFiles::in(dir_.path()).file;
    for (const auto& [raw, language] : {std::pair{"en", Language::english}, std::pair{"zh-Hans", Language::simplified},
                                        std::pair{"zh-Hant", Language::traditional}}) {
        QFile damaged(file);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write(QByteArray("{\"options\": {\"language\": \"") + raw + "\"}, ");
        damaged.close();
        holder_.reset();
        prefs_ = std::make_unique<Preferences>(SettingsFiles::in(dir_.path()), QStringList{raw});
        ASSERT_FALSE(prefs_->loadError().isEmpty());
        holder_ = std::make_unique<SettingsWindow>(*prefs_, kPrivacy, kHelp);
        open();
        EXPECT_EQ(find<QLabel>("roundNote")->text(), prefs_->loadError()) << raw;
        const Labels expected = expectedLabels(language);
        for (const char* link : {"help", "privacy"}) {
            EXPECT_EQ(find<QLabel>(link)->text().toStdString(), expected.at(link).toStdString()) << raw << " " << link;
        }
    }
}

// A FIFO where the autostart entry belongs: reading it must not wait for a
// writer (the window would freeze), and switching it on must not replace it.
TEST_F(SettingsWindowTest, AFifoAtTheAutostartEntryNeitherFreezesNorIsReplaced)
{
    // A null result means the variable was not set at all, which differs from set but empty; the
    // end of the test uses that to put back the right one of the two.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    const QString config = dir_.filePath("config");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    const QString entry = config + "/autostart/" LUMORA_APP_ID ".desktop";
    ASSERT_TRUE(QDir().mkpath(config + "/autostart"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(entry).constData(), 0644), 0);

    // The window from SetUp was opened before the FIFO existed. This one has to read the autostart
    // entry with the FIFO in place, and it must come up without hanging.
    open();
    auto* login = find<QCheckBox>("login");
    EXPECT_FALSE(login->isChecked());
    login->setFocus();
    QTest::keyClick(login, Qt::Key_Space);
    // The key press checks the box, the change fails, and the box has to return to what is really
    // in place.
    EXPECT_FALSE(login->isChecked());
    const QString note = find<QLabel>("roundNote")->text();
    EXPECT_TRUE(note.contains("“Start at login” could not be changed.") && note.contains(entry) &&
                note.contains("Not a regular file"))
        << note.toStdString();
    struct stat after {};
    // lstat looks at the path without opening it, so the check itself cannot wait for a writer,
    // and it would not follow a link put there instead.
    ASSERT_EQ(::lstat(QFile::encodeName(entry).constData(), &after), 0);
    EXPECT_TRUE(S_ISFIFO(after.st_mode)) << "the FIFO was replaced";

    if (saved.isNull()) {
        qunsetenv("XDG_CONFIG_HOME");
    } else {
        qputenv("XDG_CONFIG_HOME", saved);
    }
}

TEST_F(SettingsWindowTest, CoupletLinesAreCutToTheCoupletLengthAsTheyArePasted)
{
    constexpr int limit = Couplet::maximum;
    auto* right = find<QLineEdit>("right");
    right->setFocus();
    const QString ideographs = QString::fromUtf8("一二三四五六七八九十").repeated(limit / 10 + 1);
    ASSERT_GT(ideographs.size(), limit);
    QGuiApplication::clipboard()->setText(ideographs);
    QTest::keySequence(right, QKeySequence::Paste);
    EXPECT_EQ(right->text(), ideographs.left(limit));
    EXPECT_EQ(prefs_->value().right, ideographs.left(limit));
    EXPECT_TRUE(eventually([&] { return stored().value("right").toString() == ideographs.left(limit); }));

    // Typing into a full line keeps the first characters; the cursor stays inside.
    QTest::keyClicks(right, "x");
    EXPECT_EQ(right->text(), ideographs.left(limit));
    EXPECT_LE(right->cursorPosition(), right->text().size());

    // An emoji of seven code points counts once.
    auto* left = find<QLineEdit>("left");
    left->setFocus();
    const QString family = QString::fromUtf8("👨‍👩‍👧‍👦");
    QGuiApplication::clipboard()->setText(family + QString(limit + 3, 'a'));
    QTest::keySequence(left, QKeySequence::Paste);
    EXPECT_EQ(prefs_->value().left, family + QString(limit - 1, 'a'));

    // Pasting in the middle: the head stays, the tail falls off, and the
    // cursor stays after what was pasted.
    left->selectAll();
    QTest::keyClick(left, Qt::Key_Delete);
    QTest::keyClicks(left, QString(limit - 6, 'b'));
    left->setCursorPosition(10);
    QGuiApplication::clipboard()->setText(QString(10, 'c'));
    QTest::keySequence(left, QKeySequence::Paste);
    EXPECT_EQ(left->text(), QString(10, 'b') + QString(10, 'c') + QString(limit - 20, 'b'));
    EXPECT_EQ(left->cursorPosition(), 20);
    EXPECT_EQ(prefs_->value().left, left->text());
}

TEST_F(SettingsWindowTest, ShortcutPickerOffersOffAndTheFiveCombinations)
{
    auto* shortcut = find<QComboBox>("shortcut");
    QStringList items;
    for (int i = 0; i < shortcut->count(); ++i) items << shortcut->itemText(i);
    EXPECT_EQ(items, (QStringList{"Off", "Ctrl+Alt+R", "Ctrl+Alt+L", "Ctrl+Alt+H", "Ctrl+Shift+Super+F",
                                  "Ctrl+Shift+Super+N"}));
    EXPECT_EQ(shortcut->currentIndex(), 0);

    shortcut->setFocus();
    QTest::keyClick(shortcut, Qt::Key_Down);
    EXPECT_EQ(prefs_->value().shortcut, Shortcut::rain);
    // The file keeps the combination in key symbols, not in the words the box shows: "⌃⌥R" for
    // Ctrl+Alt+R and "⌃⇧⌘N" for Ctrl+Shift+Super+N. Changing either form must leave the other
    // alone, or stored settings stop matching.
    EXPECT_EQ(stored().value("shortcut"), "⌃⌥R");
    QTest::keyClick(shortcut, Qt::Key_End);
    EXPECT_EQ(stored().value("shortcut"), "⌃⇧⌘N");
    QTest::keyClick(shortcut, Qt::Key_Home);
    EXPECT_EQ(prefs_->value().shortcut, std::nullopt);
    // Off has no value of its own: it is an empty optional in memory and an absent key in the
    // file.
    EXPECT_FALSE(stored().contains("shortcut"));
}

TEST_F(SettingsWindowTest, WarningShowsExactlyWhileTheShortcutConflicts)
{
    auto* warning = find<QLabel>("warning");
    EXPECT_FALSE(warning->isVisible());
    prefs_->setConflict(true);
    EXPECT_TRUE(warning->isVisible());
    // In the longest language the warning still fits with everything else.
    assign([](Options& o) { o.language = "zh-Hant"; });
    // The new texts and the warning change the layout, which Qt works out when events are
    // processed. Geometry read before that would be the old one.
    test::settle();
    const QRect frame(warning->mapTo(holder_->window(), QPoint()), warning->size());
    EXPECT_TRUE(holder_->window()->rect().contains(frame));
    expectAllShown(holder_->window());
    // Orange, and readable as text on the panel it sits on.
    const QColor orange = warning->palette().color(QPalette::WindowText);
    QWidget* festival = find("festival");
    const QImage shot = holder_->window()->grab().toImage();
    // Half way along the panel and 3 pixels below its top edge, where the panel's own background
    // shows rather than a control.
    const QPoint inside = festival->mapTo(holder_->window(), QPoint(festival->width() / 2, 3));
    // The grabbed image is in device pixels, so the point is scaled first: at a ratio of 2, (250,
    // 300) is read at (500, 600).
    const QColor behind = shot.pixelColor(inside * shot.devicePixelRatio());
    EXPECT_GE(contrast(orange, behind), 4.5) << orange.name().toStdString() << " on " << behind.name().toStdString();
    // Contrast alone would accept black. The hue of 25 to 45 degrees and the strong saturation
    // make sure the darkened colour is still orange.
    EXPECT_NEAR(orange.hslHue(), 35, 10);
    EXPECT_GT(orange.hslSaturationF(), 0.8);
    prefs_->setConflict(false);
    EXPECT_FALSE(warning->isVisible());

    // A new window starts with the flag as it is.
    prefs_->setConflict(true);
    open();
    EXPECT_TRUE(find<QLabel>("warning")->isVisible());
}

TEST_F(SettingsWindowTest, WhereKeysCannotBeGrabbedTheRowSaysWhereToBindThem)
{
    // Set before open(), so that the new window is built for a desktop without key grabs. The
    // conflict is switched on as well: the warning would otherwise be hidden for the wrong reason.
    holder_->setKeyGrabs(false);
    prefs_->setConflict(true);
    open();
    EXPECT_FALSE(find<QComboBox>("shortcut")->isVisible());
    EXPECT_FALSE(find<QLabel>("warning")->isVisible());
    auto* note = find<QLabel>("shortcutNote");
    ASSERT_TRUE(note->isVisible());
    for (const char* language : {"en", "zh-Hans", "zh-Hant"}) {
        assign([&](Options& o) { o.language = language; });
        // The command stays the same in all three languages, as it has to be typed or bound
        // exactly so.
        EXPECT_TRUE(note->text().contains("lumora rain")) << language;
        test::settle();
        const QRect frame(note->mapTo(holder_->window(), QPoint()), note->size());
        EXPECT_TRUE(holder_->window()->rect().contains(frame)) << language;
    }
}

TEST_F(SettingsWindowTest, PreviewPlaysWhateverTheMidnightToggleSays)
{
    for (bool midnight : {true, false}) {
        assign([&](Options& o) { o.midnight = midnight; });
        const int before = previews_;
        // The click is handled before mouseClick() returns, so the count is compared without
        // waiting. It must rise by exactly one with the toggle on and with it off.
        QTest::mouseClick(find<QPushButton>("preview"), Qt::LeftButton);
        EXPECT_EQ(previews_, before + 1) << "midnight " << midnight;
    }
}

// "Start at login" fails when the autostart folder is a plain file. The
// alert must not run an event loop of its own: a command arriving meanwhile
// replaces the window, which took the program down with the box on its stack.
TEST_F(SettingsWindowTest, ALoginErrorRunsNoLoopOfItsOwnAndTheWindowCanGo)
{
    QTemporaryDir config;
    QFile plain(config.filePath("autostart"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    // The window reads the variable when the box is clicked, so the one already open will do. The
    // folder it would need has a file in its place and cannot be created.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());

    bool clicking = true;
    bool nested = false;
    // Runs only inside a nested loop before the click has returned.
    QTimer::singleShot(0, [&] {
        if (!clicking) return;
        nested = true;
        // Closes the box that is running the loop, so a failure is reported instead of the test
        // hanging in the click.
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    auto* login = find<QCheckBox>("login");
    QTest::mouseClick(login, Qt::LeftButton);
    clicking = false;
    EXPECT_FALSE(nested) << "the error ran an event loop of its own";
    EXPECT_FALSE(login->isChecked());
    const QString note = find<QLabel>("roundNote")->text();
    EXPECT_TRUE(note.contains(config.filePath("autostart"))) << note.toStdString();

    // `lumora settings` while the error shows.
    const QPointer<QWidget> old = holder_->window();
    open();
    EXPECT_TRUE(eventually([&] {
        // processEvents() does not deliver deferred deletions, and a test has no outer event loop
        // that would. They are sent by hand, or the old window would never go and the QPointer
        // would never turn null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return old.isNull();
    }));
    EXPECT_TRUE(holder_->window()->isVisible());
    qputenv("XDG_CONFIG_HOME", before);
}

// A line longer than its field opens showing its start, not scrolled to its
// end with the first character cut.
TEST_F(SettingsWindowTest, ALongLineReopensFromItsStart)
{
    // The phrase has 14 characters; three times makes 42, cut to the full 36 so that no further
    // cut takes place and the text can be compared as it is.
    const QString line = QString::fromUtf8("天增岁月人增寿春满乾坤福满门").repeated(3).left(36);
    assign([&](Options& o) {
        o.right = line;
        o.left = line;
    });
    open();
    for (const char* name : {"right", "left"}) {
        auto* field = find<QLineEdit>(name);
        EXPECT_EQ(field->text(), line) << name;
        // QLineEdit scrolls to keep its cursor in view, and setText() leaves the cursor at the
        // end. Position 0 is what brings the start of the line into view.
        EXPECT_EQ(field->cursorPosition(), 0) << name;
    }
}

// At a large scale the window is taller than the display: it opens with its
// title bar on the display, not above it.
TEST_F(SettingsWindowTest, OpensInsideTheVisibleFrameOfTheDisplayUnderThePointer)
{
    // This window gets the list of displays, unlike the one from the fixture, and so can choose
    // its place by the pointer.
    SettingsWindow placed(*prefs_, kPrivacy, kHelp, &test::Session::platform().displays());
    for (const DisplayInfo& display : test::Session::platform().displays().list()) {
        ASSERT_TRUE(test::movePointer(display.frame.center()));
        // The triple font is there to make the window outgrow a display; whether it does depends
        // on the display, so the checks below handle both cases.
        for (double scale : {1.0, 3.0}) {
            const QFont normal = QApplication::font();
            QFont large = normal;
            large.setPointSizeF(normal.pointSizeF() * scale);
            QApplication::setFont(large);
            placed.show({});
            QApplication::setFont(normal);
            QWidget* window = placed.window();
            ASSERT_TRUE(eventually([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
            // frameGeometry() includes the title bar, which is the part that has to stay within
            // reach; geometry() would leave it out.
            const QRect frame = window->frameGeometry();
            SCOPED_TRACE(display.name.toStdString() + " at " + std::to_string(scale));
            EXPECT_GE(frame.top(), display.visibleFrame.top());
            EXPECT_GE(frame.left(), display.visibleFrame.left());
            // A frame that fits must lie wholly inside. One that is too tall is still held at the
            // top, left and right, and may run over at the bottom alone.
            if (frame.height() <= display.visibleFrame.height()) {
                EXPECT_TRUE(display.visibleFrame.contains(frame));
            } else {
                EXPECT_LE(frame.right(), display.visibleFrame.right());
            }
        }
    }
}

// The round note never leaves one word alone on the last line of a
// sentence ("early.").
TEST_F(SettingsWindowTest, TheRoundNoteLeavesNoWordAlone)
{
    for (const char* language : {"en", "zh-Hans", "zh-Hant"}) {
        assign([&](Options& o) { o.language = language; });
        test::settle(100);
        auto* note = find<QLabel>("roundNote");
        const int width = note->contentsRect().width();
        for (const QString& paragraph : note->text().split('\n')) {
            // QLabel does not tell where it breaks its lines, so the text is laid out again with
            // the same font, width and word wrapping.
            QTextLayout layout(paragraph, note->font());
            QTextOption option;
            option.setWrapMode(QTextOption::WordWrap);
            layout.setTextOption(option);
            layout.beginLayout();
            QString last;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                // A line has no extent until its width is set, so start and length are read after
                // this. The loop ends when createLine() finds no text left and returns an invalid
                // line, and `last` then holds the bottom line.
                line.setLineWidth(width);
                last = paragraph.mid(line.textStart(), line.textLength()).trimmed();
            }
            layout.endLayout();
            // A paragraph of one line has no last line to judge, and one without a plain space has
            // no gap between words to break at.
            if (layout.lineCount() < 2 || !paragraph.contains(' ')) continue;
            // Two words joined by a no-break space count as two: "finish early." passes, "early."
            // on its own fails.
            EXPECT_TRUE(last.contains(' ') || last.contains(QChar(0x00A0)))
                << language << ": \"" << last.toStdString() << "\" alone";
        }
    }
}

// Typing a line writes the file a few times a second at most, the last
// keystroke included, and never loses it at the end.
TEST_F(SettingsWindowTest, TypingWritesTheFileOnceForABurstOfKeys)
{
    const QString file = dir_.filePath("Lumora.conf");
    assign([](Options&) {});
    // Each write replaces the file (a new inode): counted key by key.
    auto inode = [&] {
        // A file that does not exist yet counts as inode 0, so its first appearance is a change
        // like any other.
        struct stat st {};
        return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    auto* right = find<QLineEdit>("right");
    right->setFocus();
    int writes = 0;
    ino_t seen = inode();
    for (QChar c : QStringLiteral("abcdefghij")) {
        QTest::keyClick(right, c.toLatin1());
        // Compared after each key, as one look after the loop would show a single change however
        // many writes there had been.
        if (inode() != seen) ++writes;
        seen = inode();
    }
    EXPECT_LE(writes, 1) << "10 keys written " << writes << " times";
    EXPECT_EQ(prefs_->value().right, "abcdefghij");
    EXPECT_TRUE(eventually([&] { return stored().value("right").toString() == "abcdefghij"; }));

    // Closing right after the last key still keeps it.
    QTest::keyClick(right, 'k');
    holder_.reset();
    prefs_.reset();
    EXPECT_EQ(stored().value("right").toString(), "abcdefghijk");
}

TEST_F(SettingsWindowTest, OpeningAgainReplacesTheWindow)
{
    QPointer<QWidget> first = holder_->window();
    open();
    ASSERT_TRUE(eventually([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return first.isNull();
    }));
    int shown = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Hidden windows are not counted, so a former one still awaiting deletion does not matter
        // here; the wait above has already checked that it goes.
        if (widget->objectName() == "settings" && widget->isVisible()) ++shown;
    }
    EXPECT_EQ(shown, 1);

    // Closed, the window is kept until the next opening replaces it.
    holder_->window()->close();
    EXPECT_NE(holder_->window(), nullptr);
}

// What a screen reader and a keyboard user meet: named fields, Alt keys on
// the controls, one Tab stop per link, the focus drawn from the start.
// Checked through Qt's accessibility interfaces in this process, which
// are what Qt's AT-SPI bridge hands to screen readers.
TEST_F(SettingsWindowTest, ScreenReadersAndKeyboardsReachEveryControl)
{
    QWidget* window = holder_->window();
    // The two languages place the Alt key differently, inside the word in English and in brackets
    // at the end in Chinese.
    for (const Language l : {Language::english, Language::simplified}) {
        assign([&](Options& o) { o.language = QString::fromUtf8(rawValue(l)); });
        for (const char* field : {"right", "left"}) {
            auto* edit = find<QLineEdit>(field);
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(edit);
            ASSERT_NE(accessible, nullptr);
            // The couplet fields have no label beside them, so the placeholder has to serve as
            // their name for a screen reader too.
            EXPECT_EQ(accessible->text(QAccessible::Name), edit->placeholderText()) << field;
            EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << field;
        }
        // Every control with a title has an Alt key, and no two share one.
        QSet<QChar> keys;
        for (const char* name : {"languageLabel", "sound", "lanterns", "login", "midnight", "preview", "couplets",
                                 "shortcutLabel"}) {
            auto* widget = find<QWidget>(name);
            // Labels, check boxes and buttons share no base class with text(), but each has a
            // "text" property, so one loop can read them all.
            const QString text = widget->property("text").toString();
            const qsizetype amp = text.indexOf(QLatin1Char('&'));
            ASSERT_GE(amp, 0) << name << " has no Alt key: " << text.toStdString();
            // Compared in lower case, because Alt+S is the same key for "&S" and "&s". The set
            // starts empty for each language, where the same letter may be used again.
            EXPECT_FALSE(keys.contains(text.at(amp + 1).toLower())) << name;
            keys.insert(text.at(amp + 1).toLower());
            // The screen reader reads the title without the mark.
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            ASSERT_NE(accessible, nullptr);
            EXPECT_FALSE(accessible->text(QAccessible::Name).contains(QLatin1Char('&'))) << name;
        }
    }
    assign([](Options& o) { o.language = QStringLiteral("en"); });

    // Alt+L goes to the language box, whose focus is drawn.
    eventually([&] { return window->isActiveWindow(); });
    // Qt styles draw the focus frame once the window carries this attribute, which normally takes
    // a Tab or Alt key press. Here it has to be set from the opening.
    ASSERT_TRUE(eventually([&] { return window->testAttribute(Qt::WA_KeyboardFocusChange); })) << window->isActiveWindow() << " " << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    EXPECT_EQ(QApplication::focusWidget(), find<QWidget>("language"));
    // Focus is moved away first; the language box already has it, and Alt+L would otherwise prove
    // nothing.
    find<QWidget>("sound")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_L, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), find<QWidget>("language"));

    // Round the window with Tab: each link is one stop.
    QStringList stops;
    // The walk ends when Tab returns to the language box, where it started. The limit of 40 stops
    // it if focus goes round without coming back there.
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        if (!focus || focus == find<QWidget>("language")) break;
        stops << focus->objectName();
    }
    EXPECT_EQ(stops.count("help"), 1) << stops.join(' ').toStdString();
    EXPECT_EQ(stops.count("privacy"), 1) << stops.join(' ').toStdString();
    // A focused link has its link selected, which is what is drawn.
    auto* help = find<QLabel>("help");
    help->setFocus(Qt::TabFocusReason);
    // One Tab must lead from one link straight to the next; if the label and its link were
    // separate stops, focus would still be on the first label.
    QTest::keyClick(help, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), find<QWidget>("privacy"));
}

// A screen reader meets a window, and Help and Privacy as links in the
// window's language that say where they lead.
TEST_F(SettingsWindowTest, ScreenReadersMeetAWindowWithLinks)
{
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(holder_->window());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    struct Case {
        Language language;
        const char* help;
        const char* privacy;
    };
    for (const Case& c : {Case{Language::english, "Help", "Privacy"}, Case{Language::traditional, "聯絡支援", "隱私"}}) {
        assign([&](Options& o) { o.language = QString::fromUtf8(rawValue(c.language)); });
        for (auto [name, title, url] : {std::tuple{"help", c.help, kHelp}, std::tuple{"privacy", c.privacy, kPrivacy}}) {
            QAccessibleInterface* link = QAccessible::queryAccessibleInterface(find<QLabel>(name));
            ASSERT_NE(link, nullptr);
            EXPECT_EQ(link->role(), QAccessible::Link) << name;
            EXPECT_EQ(link->text(QAccessible::Name), QString::fromUtf8(title));
            EXPECT_EQ(link->text(QAccessible::Description), url.toString());
        }
    }
}

// Where the desktop binds the key itself, the window says what it bound,
// also when it was opened before the desktop answered.
TEST_F(SettingsWindowTest, ShowsTheTriggerTheDesktopBound)
{
    EXPECT_EQ(holder_->window()->findChild<QLabel*>("boundTrigger"), nullptr);
    holder_->setBoundTrigger(QStringLiteral("Super+R"));
    auto* bound = find<QLabel>("boundTrigger");
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->text(), "Your desktop starts the rain with Super+R.");
    assign([](Options& o) { o.language = QStringLiteral("zh-Hans"); });
    EXPECT_EQ(bound->text(), QString::fromUtf8("桌面设定的红包雨快捷键：Super+R"));
    open();
    EXPECT_EQ(find<QLabel>("boundTrigger")->text(), QString::fromUtf8("桌面设定的红包雨快捷键：Super+R"));
}

}  // namespace
}  // namespace lumora
