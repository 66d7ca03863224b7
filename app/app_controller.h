#pragma once

#include "app/card_window.h"
#include "app/desktop.h"
#include "app/overlay.h"
#include "app/rain_view.h"
#include "app/preferences.h"
#include "app/settings_window.h"
#include "app/shortcut_center.h"
#include "app/single_instance.h"
#include "app/site.h"
#include "app/status_menu.h"
#include "core/day.h"
#include "core/festival_clock.h"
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

class QSettings;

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
        bool sample = false;                        // --sample-lanterns
        double clockOffset = 0;                     // seconds the festival clock runs ahead (tests)
        std::chrono::milliseconds sampleExit{655000};
        bool tray = true;                           // a tray icon (tests may do without)
        std::optional<Site> site;                   // the product site; production when none
    };

    AppController(Platform& platform, QSettings& settings, Launch launch, QObject* parent = nullptr);
    ~AppController() override;

    // The launch sequence: tray, observers, shortcut, clock, first decorations.
    void launch();

    // The menu's actions.
    void play();
    void endRound();
    void lastCard();
    // Whether a show started (not in full screen, sample mode, without a
    // compositor or on a locked screen).
    bool fireworks();
    void toggleLanterns();
    void toggleSound();
    void configure();
    void download();
    void quit();

    // A command from `lumora rain` and its kin, acted on as the menu row of
    // the same name would be, with the answer for the sending process.
    SingleInstance::Reply command(const QString& name);

    // The clock and the decorations.
    bool visibleSeason() const;
    void refresh();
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
    QSystemTrayIcon* tray() const { return status_; }
    const QTimer& minuteTimer() const { return minute_; }
    const std::optional<QString>& latest() const { return latest_; }
    // The festival clock's reading of now.
    Instant festivalNow() const;

private:
    void observeDesktop();
    void installEditMenu();
    void configureShortcut();
    void optionsChanged(const Options& previous);
    void desktopReaction();
    void clockNotification();
    void timeZoneChanged();
    void sleep();
    void resignActive();
    void terminate();
    void checkForUpdate();
    void tellWithoutTray();
    void trigger(MenuAction action);
    Language language() const;

    Platform& platform_;
    QSettings& store_;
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
    QTimer minute_;
    QTranslator translator_;
    bool observing_ = false;
    bool terminated_ = false;
    std::optional<Day> lastDay_;
    std::optional<Day> lastUpdateCheck_;
    std::optional<QString> latest_;
};

}  // namespace lumora
