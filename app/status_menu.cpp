#include "app/status_menu.h"

namespace lumora {

namespace {

MenuRow row(Language language, const char* english, const char* simplified, const char* traditional,
            MenuAction action = MenuAction::none)
{
    MenuRow result;
    result.title = QString::fromUtf8(text(language, english, simplified, traditional));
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
    rows.push_back(row(l, "Lumora", "Lumora", "Lumora"));
    if (!state.sample) {
        if (state.fullScreen) {
            rows.push_back(row(l, "Leave full screen to play", "请先退出全屏模式", "請先離開全螢幕模式"));
        } else if (state.running) {
            rows.push_back(row(l, "Finish rain", "结束红包雨", "結束紅包雨", MenuAction::endRound));
        } else {
            rows.push_back(row(l, "Start red envelope rain", "下一场红包雨", "下一場紅包雨", MenuAction::play));
        }
        if (state.lastCard) rows.push_back(row(l, "Last card…", "上一张福卡…", "上一張福卡…", MenuAction::lastCard));
        rows.push_back(separator());
        if (state.season) {
            MenuRow lanterns = row(l, "Lanterns", "灯笼", "燈籠", MenuAction::toggleLanterns);
            lanterns.checked = state.lanterns;
            rows.push_back(lanterns);
        } else {
            rows.push_back(row(l, "See you next year", "明年见", "明年見"));
        }
        MenuRow sound = row(l, "Rain sounds", "红包雨音效", "紅包雨音效", MenuAction::toggleSound);
        sound.checked = state.sound;
        rows.push_back(sound);
        if (!state.fullScreen && !state.running) {
            rows.push_back(row(l, "Preview fireworks", "预览烟花", "預覽煙火", MenuAction::fireworks));
        }
        rows.push_back(separator());
        MenuRow settings = row(l, "Settings…", "设置…", "設定…", MenuAction::configure);
        settings.key = QKeySequence(Qt::CTRL | Qt::Key_Comma);
        rows.push_back(settings);
        if (state.latest) {
            MenuRow download = row(l, "Download ", "下载 ", "下載 ", MenuAction::download);
            download.title += *state.latest + QStringLiteral("…");
            rows.push_back(download);
        }
    }
    rows.push_back(separator());
    MenuRow quit = row(l, "Quit", "退出", "結束", MenuAction::quit);
    quit.key = QKeySequence(Qt::CTRL | Qt::Key_Q);
    rows.push_back(quit);
    return rows;
}

}  // namespace lumora
