/*
 * Turns a MenuState into the tray menu's rows and works out the Alt key for a row's title.
 * menuRows() decides which rows there are and leaves their titles unmarked. withMnemonic() then
 * takes one finished row and picks the letter from its action, so the same letter serves every
 * language. Nothing is kept between calls.
 */
#include "app/status_menu.h"

#include "text/localized.h"

namespace lumora {

namespace {

// `checked` stays empty here, so a row is a toggle only once the caller sets it.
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
    // A sample run skips all of this and shows just the title, a separator and Quit.
    if (!state.sample) {
        // Full screen is tested before a running round, so with both set the greyed notice
        // replaces "Finish rain".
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
            // Even false makes this a toggle: an optional holding false is a mark that is off, an
            // empty one is no mark.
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
        // A newer version wins over a failed check: with both set, only the download row appears.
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

QString withMnemonic(const MenuRow& row, Language language)
{
    char key = 0;
    switch (row.action) {
    case MenuAction::none: return row.title;
    case MenuAction::play: key = 'S'; break;
    case MenuAction::endRound: key = 'F'; break;
    // L belongs to the lanterns row, so this one takes C: "Last &card…".
    case MenuAction::lastCard: key = 'C'; break;
    case MenuAction::toggleLanterns: key = 'L'; break;
    case MenuAction::toggleSound: key = 'R'; break;
    case MenuAction::fireworks: key = 'P'; break;
    // S belongs to play, so this gives "S&ettings…".
    case MenuAction::configure: key = 'E'; break;
    case MenuAction::download: key = 'D'; break;
    case MenuAction::quit: key = 'Q'; break;
    }
    QString title = row.title;
    // Doubling must come before the mark goes in, or the mark's own ampersand would be doubled and
    // shown as text.
    title.replace(QLatin1Char('&'), QStringLiteral("&&"));  // a version text is shown as given
    if (language == Language::english) {
        // An English title without the letter falls through to the bracketed form below.
        const qsizetype at = title.indexOf(QLatin1Char(key), 0, Qt::CaseInsensitive);
        if (at >= 0) return title.insert(at, QLatin1Char('&'));
    }
    const QString mark = QStringLiteral("(&%1)").arg(QLatin1Char(key));
    const QString ellipsis = QString::fromUtf8("…");
    // The ellipsis is one UTF-16 unit, so size() - 1 lies just before it: "设置…" has size 3 and the
    // mark goes in at 2.
    if (title.endsWith(ellipsis)) return title.insert(title.size() - 1, mark);
    return title + mark;
}

}  // namespace lumora
