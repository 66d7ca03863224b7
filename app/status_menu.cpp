#include "app/status_menu.h"

#include "text/localized.h"

namespace lumora {

namespace {

MenuRow row(QString title, MenuAction action = MenuAction::none)
{
    MenuRow result;
    result.title = std::move(title);
    result.action = action;
    return result;
}

MenuRow separator()
{
    MenuRow result;
    result.separator = true;
    return result;
}

}  // namespace

std::vector<MenuRow> menuRows(const MenuState& state)
{
    const Language l = state.language;
    std::vector<MenuRow> rows;
    rows.push_back(row(localized(l, "Lumora", "Lumora", "Lumora")));
    if (!state.sample) {
        if (state.fullScreen) {
            rows.push_back(row(localized(l, "Leave full screen to play", "请先退出全屏模式", "請先離開全螢幕模式")));
        } else if (state.running) {
            rows.push_back(row(localized(l, "Finish rain", "结束红包雨", "結束紅包雨"), MenuAction::endRound));
        } else {
            rows.push_back(row(localized(l, "Start red envelope rain", "下一场红包雨", "下一場紅包雨"), MenuAction::play));
        }
        if (state.lastCard) rows.push_back(row(localized(l, "Last card…", "上一张福卡…", "上一張福卡…"), MenuAction::lastCard));
        rows.push_back(separator());
        if (state.season) {
            MenuRow lanterns = row(localized(l, "Lanterns", "灯笼", "燈籠"), MenuAction::toggleLanterns);
            lanterns.checked = state.lanterns;
            rows.push_back(lanterns);
        } else {
            rows.push_back(row(localized(l, "See you next year", "明年见", "明年見")));
        }
        MenuRow sound = row(localized(l, "Rain sounds", "红包雨音效", "紅包雨音效"), MenuAction::toggleSound);
        sound.checked = state.sound;
        rows.push_back(sound);
        if (!state.fullScreen && !state.running) {
            rows.push_back(row(localized(l, "Preview fireworks", "预览烟花", "預覽煙火"), MenuAction::fireworks));
        }
        rows.push_back(separator());
        MenuRow settings = row(localized(l, "Settings…", "设置…", "設定…"), MenuAction::configure);
        settings.key = QKeySequence(Qt::CTRL | Qt::Key_Comma);
        rows.push_back(settings);
        if (state.latest) {
            MenuRow download = row(localized(l, "Download ", "下载 ", "下載 "), MenuAction::download);
            download.title += *state.latest + QStringLiteral("…");
            rows.push_back(download);
        } else if (state.updateFailure) {
            // Said where the user looks for updates, not in a box of its own.
            rows.push_back(row(localized(l, "Update check failed on %1: %2", "检查更新失败（%1）：%2",
                                         "檢查更新失敗（%1）：%2")
                                   .arg(state.updateFailure->day, state.updateFailure->reason)));
        }
    }
    rows.push_back(separator());
    MenuRow quit = row(localized(l, "Quit", "退出", "結束"), MenuAction::quit);
    quit.key = QKeySequence(Qt::CTRL | Qt::Key_Q);
    rows.push_back(quit);
    return rows;
}

}  // namespace lumora
