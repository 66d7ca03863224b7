#pragma once

#include "core/language.h"

#include <QKeySequence>
#include <QString>

#include <optional>
#include <vector>

namespace lumora {

// What the tray menu shows depends on nothing else: the rows are a pure
// function of this state, read at the moment the menu opens.
struct MenuState {
    bool sample = false;
    bool fullScreen = false;
    bool running = false;      // a round is on screen
    bool lastCard = false;     // the card window holds a card
    bool season = false;       // today is in a festival season
    bool lanterns = true;      // the options' flags, for the check marks
    bool sound = true;
    std::optional<QString> latest;  // a newer version offered by the feed
    // The last update check failed: on which day ("2027-02-06") and why,
    // in the update client's words. Shown greyed where the download row goes.
    struct UpdateFailure {
        QString day;
        QString reason;
        friend bool operator==(const UpdateFailure&, const UpdateFailure&) = default;
    };
    std::optional<UpdateFailure> updateFailure;
    Language language = Language::english;

    friend bool operator==(const MenuState&, const MenuState&) = default;
};

enum class MenuAction { none, play, endRound, lastCard, toggleLanterns, toggleSound, fireworks, configure, download, quit };

struct MenuRow {
    bool separator = false;
    QString title;
    MenuAction action = MenuAction::none;  // none: shown greyed out
    QKeySequence key;
    std::optional<bool> checked;           // a check mark, on or off, for toggles

    friend bool operator==(const MenuRow&, const MenuRow&) = default;
};

// The rows, top to bottom:
//     for (const MenuRow& row : menuRows(state)) addTo(menu, row);
std::vector<MenuRow> menuRows(const MenuState& state);

// The row's title with its Alt key, one of its own per action: underlined
// in English ("&Start red envelope rain"), "(&S)" after a Chinese title as
// Chinese desktops write it ("下一场红包雨(&S)", "设置(&E)…"). Greyed rows get
// none.
QString withMnemonic(const MenuRow& row, Language language);

}  // namespace lumora
