#include "app/status_menu.h"

#include <gtest/gtest.h>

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
        if (row.checked) line = (*row.checked ? "[x] " : "[ ] ") + line;
        if (row.action == MenuAction::none) line += " (off)";
        if (!row.key.isEmpty()) line += "\t" + row.key.toString(QKeySequence::PortableText);
        lines << line;
    }
    return lines;
}

struct Case {
    const char* name;
    MenuState state;
    QStringList rows;
};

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
                 s.updateFailure = {{"2027-02-06", "timed out waiting for data"}};
             }),
             QStringList{"Lumora (off)", "下一場紅包雨", "-", "[x] 燈籠", "[x] 紅包雨音效", "預覽煙火", "-",
                         "設定…\tCtrl+,", "檢查更新失敗（2027-02-06）：timed out waiting for data (off)", "-",
                         "結束\tCtrl+Q"}},
        Case{"Sample", with([](MenuState& s) {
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

}  // namespace
}  // namespace lumora
