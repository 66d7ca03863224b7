#pragma once

#include "windows/card_window.h"
#include "overlays/desktop.h"
#include "overlays/rain_view.h"
#include "options/preferences.h"
#include "windows/settings_window.h"
#include "options/shortcut_center.h"
#include "session/single_instance.h"
#include "update/site.h"
#include "sound/soundboard.h"
#include "app/status_menu.h"
#include "core/day.h"
#include "core/festival_clock.h"
#include "platform/window_helper.h"
#include "sound/soundboard.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTranslator>

#include <chrono>
#include <memory>
#include <optional>


namespace lumora {

class Platform;
class WebService;

// The running program: owns every part, sits in the tray, keeps the minute
// clock, follows the desktop's events and leads a round from the menu or the
// shortcut to its card. One for the whole run.
//
//     AppController controller(*platform, settings, {});
//     controller.launch();
//     return app.exec();
class AppController : public QObject {
    Q_OBJECT
public:
    struct Launch {
        bool sample = false;  // --sample-lanterns
        // What the tests change; the shipped program keeps these defaults.
        struct Test {
            double clockOffset = 0;  // seconds the festival clock runs ahead
            std::chrono::milliseconds sampleExit{655000};
            bool tray = true;          // a tray icon
            // How long to wait for a tray before saying there is none: at
            // login the panel often comes up after Lumora.
            std::chrono::milliseconds trayGrace{10000};
            std::optional<Site> site;  // the product site when none
        } test;
    };

    // What became of a request to play or to show the fireworks: started,
    // or refused, with the reason in the user's language.
    struct Outcome {
        QString refusal;  // empty: started
        bool started() const { return refusal.isEmpty(); }
    };

    AppController(Platform& platform, SettingsFiles settings, Launch launch, QObject* parent = nullptr);
    ~AppController() override;

    // The launch sequence: tray, observers, shortcut, clock, first decorations.
    void launch();

    // The menu's actions. play() and fireworks() refuse what the menu would
    // not offer now (sample mode, full screen, a round running, a locked
    // screen, no display or no compositor), silently and without a sound;
    // the shortcut, the menu and the commands all go through them.
    Outcome play();
    void endRound();
    // `launch`: the tokens of the launch that asked for the window, if one did.
    void lastCard(const LaunchTokens* launch = nullptr);
    Outcome fireworks();
    void toggleLanterns();
    void toggleSound();
    void configure(const LaunchTokens* launch = nullptr);
    void download();
    // Asks the application to quit (announced by quitting()).
    void quit();

    // A command from `lumora rain` and its kin, acted on as the menu row of
    // the same name would be, with the answer for the sending process.
    // "activate" is a second `lumora`: the settings window, the main window
    // of a program in the tray. A window opened gets `launch`'s tokens;
    // otherwise the launch is ended.
    SingleInstance::Reply command(const QString& name, const LaunchTokens& launch = {});
    // The answer to `lumora card` before any round, also when no Lumora runs.
    static QString noCardYet(Language language);

    // The clock and the decorations.
    bool visibleSeason() const;
    // Hangs the decorations the options and the season ask for now.
    void hangDecorations();
    void scheduleClock();
    void tick();

    // What the tray menu shows now; its rows are menuRows(menuState()).
    MenuState menuState() const;
    void rebuildMenu();

    Desktop& desktop() { return desktop_; }
    CardWindow& card() { return card_; }
    SettingsWindow& settings() { return settings_; }
    ShortcutCenter& shortcut() { return shortcut_; }
    Soundboard& sound() { return sound_; }
    Preferences& prefs() { return prefs_; }
    QMenu& menu() { return menu_; }
    // The icon, made once a tray of either kind is there; null before.
    QSystemTrayIcon* tray() const { return status_; }
    // Whether the icon went to a StatusNotifierItem host, which draws and
    // places the menu itself.
    bool statusNotifierTray() const { return statusNotifierTray_; }
    // Whether it still waits for a tray before telling the user there is none.
    bool waitingForTray() const { return trayGrace_.isActive(); }
    const QTimer& minuteTimer() const { return minute_; }
    const std::optional<QString>& latest() const { return latest_; }
    // The festival clock's reading of now.
    Instant festivalNow() const;

signals:
    // quit() was asked for, by the menu, Ctrl+Q or a command.
    void quitting();

private:
    void observeDesktop();
    void loadQtTranslation();
    void configureShortcut();
    // Takes the shortcut back while it is in conflict and the key is free.
    void retryShortcut();
    void optionsChanged(const Options& previous);
    void desktopReaction();
    // A display came, went or changed.
    void displaysChanged();
    void clockNotification();
    void timeZoneChanged();
    void sleep();
    // The desktop session went away under Lumora: it ends too.
    void sessionEnded(const QString& why);
    void resignActive();
    void terminate();
    void checkForUpdate();
    void tellWithoutTray();
    void tellUnreadSettings();
    void trayChanged();
    void makeTray();
    // Rebuilds the menu when what it shows has changed and it is not open.
    void updateMenu();
    // The menu's rows in the settings window where no tray shows the menu.
    void updateWindowActions();
    void trigger(MenuAction action);
    Language language() const;
    // What the decorations should show now, and what was last hung.
    struct Decorations {
        bool lanterns = false;
        std::optional<Couplet> couplet;
        Language language = Language::english;
        friend bool operator==(const Decorations&, const Decorations&) = default;
    };
    Decorations wantedDecorations() const;
    // Ctrl+, and Ctrl+Q, as the menu shows them, for one of Lumora's windows.
    void giveKeys(QWidget& window);
    void giveEscape(QWidget& window);
    enum class Request { rain, fireworks };
    // Why `request` cannot start now; started() when it can.
    Outcome obstacle(Request request) const;

    Platform& platform_;
    Launch launch_;
    Desktop desktop_;
    CardWindow card_;
    Preferences prefs_;
    SettingsWindow settings_;
    ShortcutCenter shortcut_;
    Soundboard sound_;
    Site site_;
    std::unique_ptr<WebService> service_;
    FestivalClock clock_;
    QPointer<QSystemTrayIcon> status_;
    QMenu menu_;
    std::optional<MenuState> shownMenu_;  // what the menu's rows were built from
    QTimer trayGrace_;
    bool statusNotifierTray_ = false;
    QTimer minute_;
    QTranslator translator_;
    bool observing_ = false;
    bool terminated_ = false;
    std::optional<Day> lastDay_;
    std::optional<Day> lastUpdateCheck_;
    std::optional<QString> latest_;
    std::optional<MenuState::UpdateFailure> updateFailure_;  // of the last check
    // What the desktop shows since the last hanging; none before the first.
    std::optional<Decorations> lastHung_;
};

}  // namespace lumora
