/*
 * Checks the rows of the status menu for a given state, and the Alt keys marked in their titles.
 * Each table entry pairs a state with its expected rows; describe() flattens what menuRows()
 * returns into one string per row, so a single list comparison covers order, titles, toggles,
 * disabled rows and shortcuts. A separate test passes the rows of every language through
 * withMnemonic() and compares the marked letters within each menu.
 */
#include "app/status_menu.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QStringList>

namespace lumora {
namespace {

// A menu as one line per row: "-" for a separator, "[x]"/"[ ]" for toggles,
// "(off)" for rows without an action, the key after a tab.
QStringList describe(const std::vector<MenuRow>& rows)
{
    QStringList lines;
    for (const MenuRow& row : rows) {
        if (row.separator) {
            lines << QStringLiteral("-");
            continue;
        }
        QString line = row.title;
        // An unset `checked` means the row is no toggle and gets no box; a set one is drawn even
        // when it holds false, as "[ ] ".
        if (row.checked) line = (*row.checked ? "[x] " : "[ ] ") + line;
        // Appended before the key, so a disabled row with a shortcut would read "title (off)",
        // tab, key.
        if (row.action == MenuAction::none) line += " (off)";
        // The portable form keeps the expected strings the same on every platform and locale, such
        // as "Ctrl+,".
        if (!row.key.isEmpty()) line += "\t" + row.key.toString(QKeySequence::PortableText);
        lines << line;
    }
    return lines;
}

// `name` becomes the suffix of the generated test's name, so it must be unique in the table and
// hold only letters, digits and underscores.
struct Case {
    const char* name;
    MenuState state;
    QStringList rows;
};

// Builds a state in season and otherwise at its defaults. `change` runs last, so a case can still
// turn the season off.
MenuState with(std::function<void(MenuState&)> change)
{
    MenuState state;
    state.season = true;
    change(state);
    return state;
}

class StatusMenuTest : public testing::TestWithParam<Case> {};

TEST_P(StatusMenuTest, RowsFollowTheState)
{
    EXPECT_EQ(describe(menuRows(GetParam().state)), GetParam().rows);
}

// The usual end of an English menu. Cases with a download or failed-check row spell out their
// ending, because that row falls between Settings and Quit.
const QStringList tail = {"-", "Settings…\tCtrl+,", "-", "Quit\tCtrl+Q"};

INSTANTIATE_TEST_SUITE_P(
    Rows, StatusMenuTest,
    testing::Values(
        Case{"Idle", with([](MenuState&) {}),
             QStringList{"Lumora (off)", "Start red envelope rain", "-", "[x] Lanterns", "[x] Rain sounds",
                         "Preview fireworks"} +
                 tail},
        Case{"RoundRunning", with([](MenuState& s) { s.running = true; }),
             QStringList{"Lumora (off)", "Finish rain", "-", "[x] Lanterns", "[x] Rain sounds"} + tail},
        Case{"FullScreen", with([](MenuState& s) {
                 // Full screen wins over a running round: the disabled hint stands where "Finish
                 // rain" would be.
                 s.fullScreen = true;
                 s.running = true;
             }),
             QStringList{"Lumora (off)", "Leave full screen to play (off)", "-", "[x] Lanterns", "[x] Rain sounds"} +
                 tail},
        Case{"LastCardAndOptionsOff", with([](MenuState& s) {
                 s.lastCard = true;
                 s.lanterns = false;
                 s.sound = false;
             }),
             QStringList{"Lumora (off)", "Start red envelope rain", "Last card…", "-", "[ ] Lanterns",
                         "[ ] Rain sounds", "Preview fireworks"} +
                 tail},
        Case{"OutOfSeason", with([](MenuState& s) { s.season = false; }),
             QStringList{"Lumora (off)", "Start red envelope rain", "-", "See you next year (off)", "[x] Rain sounds",
                         "Preview fireworks"} +
                 tail},
        Case{"NewerVersion", with([](MenuState& s) { s.latest = QStringLiteral("1.2.0"); }),
             QStringList{"Lumora (off)", "Start red envelope rain", "-", "[x] Lanterns", "[x] Rain sounds",
                         "Preview fireworks", "-", "Settings…\tCtrl+,", "Download 1.2.0…", "-", "Quit\tCtrl+Q"}},
        Case{"UpdateCheckFailed", with([](MenuState& s) { s.updateFailure = {{"2027-02-06", "HTTP status 500"}}; }),
             QStringList{"Lumora (off)", "Start red envelope rain", "-", "[x] Lanterns", "[x] Rain sounds",
                         "Preview fireworks", "-", "Settings…\tCtrl+,",
                         "Update check failed on 2027-02-06: HTTP status 500 (off)", "-", "Quit\tCtrl+Q"}},
        Case{"UpdateCheckFailedTraditional", with([](MenuState& s) {
                 s.language = Language::traditional;
                 // The reason is expected untranslated inside the translated sentence.
                 s.updateFailure = {{"2027-02-06", "timed out waiting for data"}};
             }),
             QStringList{"Lumora (off)", "下一場紅包雨", "-", "[x] 燈籠", "[x] 紅包雨音效", "預覽煙火", "-",
                         "設定…\tCtrl+,", "檢查更新失敗（2027-02-06）：timed out waiting for data (off)", "-",
                         "結束\tCtrl+Q"}},
        Case{"Sample", with([](MenuState& s) {
                 // The other fields would each change an ordinary menu; setting them here shows
                 // that a sample drops everything but the title and Quit.
                 s.sample = true;
                 s.running = true;
                 s.lastCard = true;
                 s.latest = QStringLiteral("9");
                 s.updateFailure = {{"2027-02-06", "HTTP status 500"}};
             }),
             QStringList{"Lumora (off)", "-", "Quit\tCtrl+Q"}},
        Case{"Simplified", with([](MenuState& s) {
                 s.language = Language::simplified;
                 s.lastCard = true;
                 s.latest = QStringLiteral("1.2.0");
             }),
             QStringList{"Lumora (off)", "下一场红包雨", "上一张福卡…", "-", "[x] 灯笼", "[x] 红包雨音效", "预览烟花", "-",
                         "设置…\tCtrl+,", "下载 1.2.0…", "-", "退出\tCtrl+Q"}},
        Case{"Traditional", with([](MenuState& s) {
                 // A round running out of season can still be finished, while the lantern toggle
                 // gives way to the disabled notice.
                 s.language = Language::traditional;
                 s.season = false;
                 s.running = true;
             }),
             QStringList{"Lumora (off)", "結束紅包雨", "-", "明年見 (off)", "[x] 紅包雨音效", "-", "設定…\tCtrl+,", "-",
                         "結束\tCtrl+Q"}},
        Case{"TraditionalFullScreen", with([](MenuState& s) {
                 s.language = Language::traditional;
                 s.fullScreen = true;
             }),
             QStringList{"Lumora (off)", "請先離開全螢幕模式 (off)", "-", "[x] 燈籠", "[x] 紅包雨音效", "-",
                         "設定…\tCtrl+,", "-", "結束\tCtrl+Q"}},
        Case{"SimplifiedFullScreenOutOfSeason", with([](MenuState& s) {
                 s.language = Language::simplified;
                 s.fullScreen = true;
                 s.season = false;
             }),
             QStringList{"Lumora (off)", "请先退出全屏模式 (off)", "-", "明年见 (off)", "[x] 红包雨音效", "-",
                         "设置…\tCtrl+,", "-", "退出\tCtrl+Q"}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Every row that does something has an Alt key of its own, in each
// language and whatever else the menu shows.
TEST(StatusMenuMnemonics, AreOnePerRowAndDistinct)
{
    for (Language language : allLanguages()) {
        for (const bool running : {false, true}) {
            MenuState state = with([&](MenuState& s) {
                s.language = language;
                s.running = running;
                s.lastCard = true;
                // The ampersand belongs to the title, so it must come back doubled, or it would
                // count as a second mark.
                s.latest = QStringLiteral("2.0 & more");
            });
            QStringList keys;
            for (const MenuRow& row : menuRows(state)) {
                if (row.separator) continue;
                const QString title = withMnemonic(row, language);
                // Dropping the escaped pairs leaves only real marks to count: "2.0 && more" loses
                // both signs. The copy is needed because replace() edits in place.
                const QString unmarked = QString(title).replace(QStringLiteral("&&"), QString());
                const qsizetype marks = unmarked.count(QLatin1Char('&'));
                SCOPED_TRACE(title.toStdString());
                if (row.action == MenuAction::none) {
                    EXPECT_EQ(marks, 0);
                    continue;
                }
                // Must stop the test here: without a mark indexOf() gives -1, and the next line
                // would take the title's first letter as its key.
                ASSERT_EQ(marks, 1);
                // Upper case, because Alt keys ignore case and "e" would clash with "E".
                keys << unmarked.mid(unmarked.indexOf(QLatin1Char('&')) + 1, 1).toUpper();
            }
            // The set drops repeats, so keys S, R, S give 3 against 2 and fail.
            EXPECT_EQ(keys.size(), QSet<QString>(keys.begin(), keys.end()).size()) << keys.join(",").toStdString();
        }
    }
    // Exact placement for one action: a Chinese title gets its letter in brackets before the
    // ellipsis, an English one has the same letter marked inside the word.
    MenuRow settings;
    settings.title = QString::fromUtf8("设置…");
    settings.action = MenuAction::configure;
    EXPECT_EQ(withMnemonic(settings, Language::simplified), QString::fromUtf8("设置(&E)…"));
    settings.title = QString::fromUtf8("Settings…");
    EXPECT_EQ(withMnemonic(settings, Language::english), QString::fromUtf8("S&ettings…"));
}

}  // namespace
}  // namespace lumora
