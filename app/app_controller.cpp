#include "app/app_controller.h"

#include "update/web_service.h"
#include "art/ink.h"
#include "text/localized.h"
#include "art/rain.h"
#include "core/memory.h"
#include "core/season.h"
#include "core/version.h"
#include "core/system_zone.h"
#include "platform/platform.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QPainter>
#include <QShortcut>
#include <QSystemTrayIcon>

#include <cmath>
#include <cstdio>

namespace lumora {

namespace {

// The tray glyph in the envelope's red: legible on light and dark panels alike.
QIcon trayIcon()
{
    QIcon icon;
    for (const double scale : {1.0, 2.0, 3.0}) {
        QImage glyph = Ink::menuImage(scale);
        QPainter p(&glyph);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRectF(QPointF(0, 0), QSizeF(glyph.size()) / glyph.devicePixelRatio()), Ink::red());
        p.end();
        icon.addPixmap(QPixmap::fromImage(glyph));
    }
    return icon;
}

const char* yesNo(bool value) { return value ? "true" : "false"; }

}  // namespace

AppController::AppController(Platform& platform, SettingsFiles settings, Launch launch, QObject* parent)
    : QObject(parent),
      platform_(platform),
      launch_(launch),
      desktop_(platform),
      card_(platform.displays()),
      prefs_(std::move(settings), userLanguages()),
      settings_(prefs_, launch.test.site.value_or(Site::production()).privacy(), supportMail(), &platform.displays()),
      shortcut_(platform.hotKey()),
      site_(launch.test.site.value_or(Site::production())),
      clock_(launch.test.clockOffset)
{
    settings_.setKeyGrabs(platform.hotKey().canGrab());
    settings_.setWindowHelper(&platform.windows());
    card_.setWindowHelper(&platform.windows());
    // A minute tick needs no precision beyond the minute, but it must not
    // come early: it is re-armed from the clock every time.
    minute_.setSingleShot(true);
    minute_.setTimerType(Qt::PreciseTimer);
    connect(&minute_, &QTimer::timeout, this, [this] { scheduleClock(); });
    connect(&menu_, &QMenu::aboutToShow, this, &AppController::rebuildMenu);
    giveKeys(menu_);
    trayGrace_.setSingleShot(true);
    connect(&trayGrace_, &QTimer::timeout, this, &AppController::tellWithoutTray);
    connect(&platform_.session(), &SessionWatch::ended, this, &AppController::sessionEnded);
    connect(&settings_, &SettingsWindow::actionChosen, this, [this](int action) {
        // After the button's own handling: Quit closes its window.
        QTimer::singleShot(0, this, [this, action] { trigger(MenuAction(action)); });
    });
}

AppController::~AppController()
{
    terminate();
}

void AppController::launch()
{
    if (launch_.test.tray) {
        connect(&platform_.trays(), &TrayWatch::changed, this, &AppController::trayChanged);
        trayChanged();
    }
    observeDesktop();
    if (launch_.sample) {
        hangDecorations();
        std::printf("sample ready, displays=%d, fullScreen=%s, reducedMotion=%s\n",
                    int(platform_.displays().list().size()), yesNo(platform_.fullScreen().isFullScreen()),
                    yesNo(platform_.reduceMotion().isEnabled()));
        std::fflush(stdout);
        QTimer::singleShot(launch_.test.sampleExit, qApp, &QCoreApplication::quit);
        rebuildMenu();
        return;
    }
    loadQtTranslation();
    tellUnreadSettings();
    shortcut_.play = [self = QPointer<AppController>(this)] {
        if (self) self->play();
    };
    connect(&shortcut_, &ShortcutCenter::lost, this, [this] { prefs_.setConflict(true); });
    connect(&shortcut_, &ShortcutCenter::confirmed, &settings_, &SettingsWindow::setBoundTrigger);
    prefs_.changed = [self = QPointer<AppController>(this)](const Options& previous) {
        if (self) self->optionsChanged(previous);
    };
    configureShortcut();
    scheduleClock();
    rebuildMenu();
    if (launch_.test.tray && !status_) trayGrace_.start(launch_.test.trayGrace);
}

void AppController::trayChanged()
{
    const TrayWatch& trays = platform_.trays();
    if (!trays.present()) {
        updateWindowActions();
        return;
    }
    trayGrace_.stop();
    if (!status_) {
        makeTray();
        updateWindowActions();
        return;
    }
    // A StatusNotifierItem host that restarted knows nothing of our icon:
    // showing it again registers it anew.
    if (statusNotifierTray_ && trays.statusNotifierHost()) {
        status_->hide();
        status_->show();
    }
}

void AppController::makeTray()
{
    // Made only now that a tray is there: Qt decides once per run, as the
    // first icon is made, whether icons go to a StatusNotifierItem host or
    // to an XEmbed tray, and never looks again.
    statusNotifierTray_ = platform_.trays().statusNotifierHost();
    status_ = new QSystemTrayIcon(trayIcon(), this);
    status_->setToolTip(QStringLiteral("Lumora"));
    status_->setContextMenu(&menu_);
    // A click on the icon opens the menu too, as a status item does. A
    // StatusNotifierItem host opens it itself, beside the icon: the pointer
    // position Qt knows there is stale (the host is another program, often
    // not even an X client), so the menu would open far from the icon.
    connect(status_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && !statusNotifierTray_ && !menu_.isVisible()) menu_.popup(QCursor::pos());
    });
    status_->show();
}

void AppController::tellWithoutTray()
{
    // Once for good: a desktop without a tray stays without one, and a
    // notice at every login would nag. Stored only once a notification
    // service has taken it: otherwise nobody saw it.
    if (status_ || platform_.trays().present() || prefs_.trayNoticeShown()) return;
    const Language l = language();
    const QPointer<AppController> self(this);
    platform_.notifier().notify(
        localized(l, "Lumora is running", "Lumora 正在运行", "Lumora 正在執行"),
        localized(l,
                  "Your desktop shows no tray icons. Start a rain with the command \"lumora rain\" "
                  "(bind it to a key in your keyboard settings); \"lumora settings\" opens the settings.",
                  "你的桌面不显示托盘图标。用命令“lumora rain”开始红包雨（可在键盘设置中绑定快捷键）；"
                  "“lumora settings”打开设置。",
                  "你的桌面不顯示系統匣圖示。用命令「lumora rain」開始紅包雨（可在鍵盤設定中綁定快速鍵）；"
                  "「lumora settings」開啟設定。"),
        [self](bool shown) {
            if (self && shown) self->prefs_.setTrayNoticeShown();
        });
}

void AppController::tellUnreadSettings()
{
    // Once a run: the file stays as it is until the user mends it, and the
    // settings window says so again where the changes are made.
    const QString error = prefs_.loadError();
    if (error.isEmpty()) return;
    std::fprintf(stderr, "lumora: %s\n", qPrintable(error));
    platform_.notifier().notify(QStringLiteral("Lumora"), error);
}

Language AppController::language() const
{
    return prefs_.value().displayLanguage();
}

Instant AppController::festivalNow() const
{
    return clock_.read(std::chrono::system_clock::now());
}

// The tray menu ------------------------------------------------------------

MenuState AppController::menuState() const
{
    MenuState state;
    state.sample = launch_.sample;
    state.fullScreen = platform_.fullScreen().isFullScreen();
    state.running = desktop_.running();
    state.lastCard = card_.last().has_value();
    state.season = visibleSeason();
    state.lanterns = prefs_.value().lanterns;
    state.sound = prefs_.value().sound;
    state.latest = latest_;
    state.updateFailure = updateFailure_;
    state.language = language();
    return state;
}

void AppController::updateMenu()
{
    updateWindowActions();
    // A host that draws the menu from D-Bus has sized it before it opens, so
    // it must never hold stale rows; an open menu stays as it is.
    if (menu_.isVisible() || (shownMenu_ && *shownMenu_ == menuState())) return;
    rebuildMenu();
}

void AppController::updateWindowActions()
{
    // A desktop without a tray loses nothing of the menu: what it does
    // beyond the settings' own controls comes into the settings window.
    std::vector<WindowAction> actions;
    const bool trayShown = status_ && platform_.trays().present();
    if (!trayShown && !launch_.sample) {
        for (const MenuRow& row : menuRows(menuState())) {
            switch (row.action) {
            case MenuAction::play:
            case MenuAction::endRound:
            case MenuAction::lastCard:
            case MenuAction::fireworks:
            case MenuAction::download:
            case MenuAction::quit: {
                // The window's own Alt keys are taken by its controls.
                QString title = row.title;
                actions.push_back({title.replace(QLatin1Char('&'), QStringLiteral("&&")), int(row.action)});
                break;
            }
            default: break;
            }
        }
    }
    settings_.setActions(std::move(actions));
}

void AppController::rebuildMenu()
{
    menu_.clear();
    shownMenu_ = menuState();
    for (const MenuRow& row : menuRows(*shownMenu_)) {
        if (row.separator) {
            menu_.addSeparator();
            continue;
        }
        QAction* action = menu_.addAction(withMnemonic(row, shownMenu_->language));
        action->setEnabled(row.action != MenuAction::none);
        if (row.checked) {
            action->setCheckable(true);
            action->setChecked(*row.checked);
        }
        if (!row.key.isEmpty()) action->setShortcut(row.key);
        const MenuAction what = row.action;
        connect(action, &QAction::triggered, this, [this, what] { trigger(what); });
    }
}

void AppController::trigger(MenuAction action)
{
    switch (action) {
    case MenuAction::none: return;
    case MenuAction::play: play(); return;
    case MenuAction::endRound: endRound(); return;
    case MenuAction::lastCard: lastCard(); return;
    case MenuAction::toggleLanterns: toggleLanterns(); return;
    case MenuAction::toggleSound: toggleSound(); return;
    case MenuAction::fireworks: fireworks(); return;
    case MenuAction::configure: configure(); return;
    case MenuAction::download: download(); return;
    case MenuAction::quit: quit(); return;
    }
}

void AppController::loadQtTranslation()
{
    // Text fields bring their own editing shortcuts; what follows the
    // language is the wording of their context menus, Qt's own translation.
    QCoreApplication::removeTranslator(&translator_);
    const Language l = language();
    if (l == Language::english) return;
    const QString locale = l == Language::traditional ? QStringLiteral("zh_TW") : QStringLiteral("zh_CN");
    if (translator_.load(QLocale(locale), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(&translator_);
    }
}

void AppController::configureShortcut()
{
    // Where nothing can be grabbed, the settings say where to bind the key
    // instead of calling every choice taken.
    if (launch_.sample || !platform_.hotKey().canGrab()) return;
    prefs_.setConflict(!shortcut_.configure(prefs_.value().shortcut));
}

void AppController::retryShortcut()
{
    // Another program may have let go of the key since.
    if (launch_.sample || !prefs_.conflict() || !platform_.hotKey().canGrab()) return;
    if (shortcut_.retry()) prefs_.setConflict(false);
}

void AppController::optionsChanged(const Options& previous)
{
    const Options& now = prefs_.value();
    if (previous.shortcut != now.shortcut) configureShortcut();
    if (!now.sound) sound_.end();
    if (previous.language != now.language) loadQtTranslation();
    updateMenu();
    // Each keystroke in a couplet line lands here: only what it changed is
    // hung again, and nothing when the cleaned lines are the same.
    const Decorations wanted = wantedDecorations();
    if (lastHung_ && *lastHung_ == wanted) return;
    if (lastHung_ && lastHung_->lanterns == wanted.lanterns) {
        desktop_.hangScrolls(wanted.couplet, wanted.language);
        lastHung_ = wanted;
        return;
    }
    hangDecorations();
}

// The clock -----------------------------------------------------------------

bool AppController::visibleSeason() const
{
    return Season::current(Day(festivalNow(), systemZone())).has_value();
}

AppController::Decorations AppController::wantedDecorations() const
{
    if (launch_.sample) return {true, std::nullopt, Language::english};
    const Options& options = prefs_.value();
    Decorations wanted;
    wanted.language = language();
    if (visibleSeason()) {
        wanted.lanterns = options.lanterns;
        if (options.couplets) wanted.couplet = Couplet::make(options.right.toStdString(), options.left.toStdString());
    }
    return wanted;
}

void AppController::hangDecorations()
{
    const Decorations wanted = wantedDecorations();
    desktop_.decorate(wanted.lanterns, wanted.couplet, wanted.language);
    lastHung_ = wanted;
}

void AppController::scheduleClock()
{
    if (launch_.sample || terminated_) return;
    minute_.stop();
    const double t = std::chrono::duration<double>(festivalNow().time_since_epoch()).count();
    const double remainder = t - 60 * std::floor(t / 60);
    // Whole milliseconds up, so the tick never lands just before the minute.
    const auto delay = std::chrono::milliseconds(std::llround(std::ceil((60 - remainder) * 1000)));
    minute_.start(std::max(delay, std::chrono::milliseconds(1)));
    tick();
}

void AppController::tick()
{
    if (launch_.sample) return;
    retryShortcut();
    const std::string zone = systemZone();
    const Instant now = festivalNow();
    const Day today(now, zone);
    if (!lastDay_ || *lastDay_ != today) {
        lastDay_ = today;
        hangDecorations();
        updateMenu();  // the season may have begun or ended
    }
    if (!platform_.fullScreen().isFullScreen()) {
        const int last = prefs_.lastAutomaticShow();
        // Recorded only once the show is up: a refused show (no compositor,
        // a locked screen) is not one the user saw.
        const auto year = Season::fireworkYear(now, zone, last, prefs_.value().midnight);
        if (year && desktop_.fireworkPlayer().play(platform_.reduceMotion().isEnabled())) {
            prefs_.setLastAutomaticShow(*year);
        }
    }
    const Day calendarDay(std::chrono::system_clock::now(), zone);
    if (lastUpdateCheck_ && *lastUpdateCheck_ == calendarDay) return;
    lastUpdateCheck_ = calendarDay;
    checkForUpdate();
}

void AppController::checkForUpdate()
{
    if (!service_) service_ = std::make_unique<WebService>(site_);
    service_->version(QString::fromUtf8(installedVersion()),
                      [self = QPointer<AppController>(this), day = lastUpdateCheck_](std::optional<QString> newer,
                                                                                      const QString& failure) {
                          if (!self) return;
                          self->latest_ = std::move(newer);
                          self->updateFailure_.reset();
                          if (!failure.isEmpty()) {
                              // Once a day at most: the check runs once a day.
                              std::fprintf(stderr, "lumora: the update check failed: %s\n", qPrintable(failure));
                              self->updateFailure_ =
                                  MenuState::UpdateFailure{day ? QString::fromStdString(day->key()) : QString(), failure};
                          }
                          self->updateMenu();
                      });
}

void AppController::observeDesktop()
{
    if (observing_) return;
    observing_ = true;
    connect(&platform_.workspace(), &WorkspaceWatch::spaceChanged, this, &AppController::desktopReaction);
    connect(&platform_.displays(), &Displays::changed, this, &AppController::displaysChanged);
    connect(&platform_.reduceMotion(), &ReduceMotion::changed, this, &AppController::desktopReaction);
    connect(&platform_.fullScreen(), &FullScreenWatch::changed, this, &AppController::desktopReaction);
    connect(&platform_.system(), &SystemWatch::woke, this, &AppController::desktopReaction);
    connect(&platform_.system(), &SystemWatch::aboutToSleep, this, &AppController::sleep);
    connect(&platform_.system(), &SystemWatch::clockChanged, this, &AppController::clockNotification);
    connect(&platform_.system(), &SystemWatch::timeZoneChanged, this, &AppController::timeZoneChanged);
    // The desktop takes its panels down itself when the compositor goes or
    // the session locks; hanging them again is the owner's part.
    connect(&platform_.compositor(), &CompositorWatch::changed, this, &AppController::hangDecorations);
    connect(&platform_.lock(), &LockWatch::changed, this, [this](bool locked) {
        if (locked) sound_.end();
        hangDecorations();
        updateMenu();
    });
    // A show's canvases go with its windows, a moment after it ends.
    connect(&desktop_.fireworkPlayer(), &FireworkPlayer::finished, this, [] { QTimer::singleShot(1000, &returnFreeMemory); });
    connect(&desktop_, &Desktop::roundInterrupted, this, [this] {
        sound_.end();
        updateMenu();
    });
    // Reported only when the focus really went to another application, not
    // for a passing keyboard grab such as the tray's own menu.
    connect(&desktop_, &Desktop::roundLostFocus, this, &AppController::resignActive);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppController::terminate);
}

void AppController::desktopReaction()
{
    if (terminated_) return;
    sound_.end();
    desktop_.stopRain();
    desktop_.fireworkPlayer().stop();
    hangDecorations();
    if (!launch_.sample) scheduleClock();
    updateMenu();
}

void AppController::displaysChanged()
{
    if (terminated_) return;
    // Only what was on a display that changed or went comes down, a round
    // there too (without a card; the desktop says so and the sound ends):
    // a round on another display plays on.
    desktop_.followDisplays();
    if (!lastHung_ || *lastHung_ != wantedDecorations()) hangDecorations();
    if (!launch_.sample) scheduleClock();
    updateMenu();
}

void AppController::clockNotification()
{
    scheduleClock();
}

void AppController::timeZoneChanged()
{
    // The platform only reports the change; the day is read in the new zone.
    reloadSystemZone();
    scheduleClock();
}

void AppController::sleep()
{
    desktop_.close();
    sound_.end();
    minute_.stop();
    updateMenu();
}

void AppController::resignActive()
{
    sound_.end();
    desktop_.stopRain();
    updateMenu();
}

void AppController::terminate()
{
    if (terminated_) return;
    terminated_ = true;
    minute_.stop();
    disconnect(&platform_.fullScreen(), nullptr, this, nullptr);
    shortcut_.tearDown();
    sound_.end();
    desktop_.close();
    if (service_) service_->cancel();
}

// The actions ---------------------------------------------------------------

AppController::Outcome AppController::obstacle(Request request) const
{
    const Language l = language();
    if (launch_.sample) {
        return {localized(l, "Lumora runs its lantern sample: only quit is possible.",
                          "Lumora 正在演示灯笼：只能退出。", "Lumora 正在展示燈籠：只能結束。")};
    }
    if (platform_.fullScreen().isFullScreen()) {
        return {request == Request::fireworks ? localized(l, "Leave full screen to see the fireworks.", "请先退出全屏模式再看烟花。",
                                      "請先離開全螢幕模式再看煙火。")
                          : localized(l, "Leave full screen to play.", "请先退出全屏模式再玩。",
                                      "請先離開全螢幕模式再玩。")};
    }
    if (platform_.lock().isLocked()) {
        return {localized(l, "Unlock the screen first.", "请先解锁屏幕。", "請先解鎖螢幕。")};
    }
    if (desktop_.running()) {
        return {localized(l, "A round is already running.", "红包雨正在进行。", "紅包雨正在進行。")};
    }
    return {};
}

AppController::Outcome AppController::play()
{
    if (Outcome refused = obstacle(Request::rain); !refused.started()) return refused;
    const auto display = desktop_.screen();
    if (!display) return {localized(language(), "No display to play on.", "没有可用的显示器。", "沒有可用的顯示器。")};
    const Day day(festivalNow(), systemZone());
    const QPointer<AppController> self(this);
    // The card comes up where the round was played, in the language of the
    // options at the round's end.
    desktop_.play(
        *display, language(),
        [self] {
            if (self) self->sound_.coin();
        },
        [self, day, screen = display->screen](Round round) {
            if (!self) return;
            self->sound_.end();
            self->card_.show(round.result(day, self->language()), screen);
            if (self->card_.window()) {
                self->giveKeys(*self->card_.window());
                self->giveEscape(*self->card_.window());
            }
            self->updateMenu();
        });
    // The opener only for a round that is really up.
    if (prefs_.value().sound) sound_.start();
    updateMenu();
    return {};
}

SingleInstance::Reply AppController::command(const QString& name, const LaunchTokens& launch)
{
    const bool settings = name == QLatin1String("settings") || name == QLatin1String("activate");
    const bool opens = !launch_.sample && (settings || (name == QLatin1String("card") && card_.last()));
    // A launch whose window does not open must not leave the launcher
    // waiting for one.
    if (!opens) platform_.windows().endLaunch(launch);
    if (name == QLatin1String("ping")) return {0, QStringLiteral("Lumora is running.")};
    if (name == QLatin1String("quit")) {
        // After the answer has gone out.
        QTimer::singleShot(0, this, &AppController::quit);
        return {0, QStringLiteral("Lumora quits.")};
    }
    const auto answer = [](const Outcome& outcome, const char* done) {
        return outcome.started() ? SingleInstance::Reply{0, QString::fromUtf8(done)}
                                 : SingleInstance::Reply{1, outcome.refusal};
    };
    if (name == QLatin1String("rain")) return answer(play(), "Red envelope rain started.");
    if (name == QLatin1String("fireworks")) return answer(fireworks(), "Fireworks started.");
    if (!settings && name != QLatin1String("card")) return {2, QStringLiteral("Unknown command.")};
    if (launch_.sample) return {1, obstacle(Request::rain).refusal};
    if (settings) {
        configure(&launch);
        return {0, QStringLiteral("Settings opened.")};
    }
    if (!card_.last()) {
        return {1, noCardYet(language())};
    }
    lastCard(&launch);
    return {0, QStringLiteral("Card shown.")};
}

QString AppController::noCardYet(Language language)
{
    return localized(language, "No card yet: play a round first.", "还没有福卡：先玩一场红包雨。",
                     "還沒有福卡：先玩一場紅包雨。");
}

void AppController::endRound()
{
    desktop_.finishRain();
}

void AppController::lastCard(const LaunchTokens* launch)
{
    card_.show(std::nullopt, nullptr, launch);
    if (card_.window()) {
        giveKeys(*card_.window());
        giveEscape(*card_.window());
    }
}

AppController::Outcome AppController::fireworks()
{
    if (Outcome refused = obstacle(Request::fireworks); !refused.started()) return refused;
    FireworkPlayer& player = desktop_.fireworkPlayer();
    if (player.play(platform_.reduceMotion().isEnabled())) return {};
    if (player.refusal() == FireworkPlayer::Refusal::locked) {
        return {localized(language(), "Unlock the screen first.", "请先解锁屏幕。", "請先解鎖螢幕。")};
    }
    // Without a compositor the show plays over a still of each display.
    return {localized(language(), "Fireworks need a picture of the screen, and none could be taken.",
                      "烟花需要屏幕画面，但无法截取。", "煙火需要螢幕畫面，但無法擷取。")};
}

void AppController::toggleLanterns()
{
    Options options = prefs_.value();
    options.lanterns = !options.lanterns;
    prefs_.setValue(options);
}

void AppController::toggleSound()
{
    Options options = prefs_.value();
    options.sound = !options.sound;
    prefs_.setValue(options);
}

void AppController::configure(const LaunchTokens* launch)
{
    retryShortcut();
    updateWindowActions();
    settings_.show(
        [self = QPointer<AppController>(this)] {
            if (self) self->fireworks();
        },
        launch);
    if (settings_.window()) {
        giveKeys(*settings_.window());
        giveEscape(*settings_.window());
    }
}

void AppController::giveEscape(QWidget& window)
{
    // Esc finishes a round whichever of our windows has the keyboard (a
    // click into the settings takes it from the rain); otherwise it closes
    // the window.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
    connect(escape, &QShortcut::activated, this, [this, window = QPointer<QWidget>(&window)] {
        if (desktop_.running()) {
            endRound();
        } else if (window) {
            window->close();
        }
    });
}

void AppController::giveKeys(QWidget& window)
{
    // A menu's own shortcuts reach only a menu bar's menus, never a tray
    // menu: these keys are the window's own, and the open menu is a window.
    struct Key {
        QKeySequence sequence;
        MenuAction action;
    };
    for (const Key& key : {Key{QKeySequence(Qt::CTRL | Qt::Key_Comma), MenuAction::configure},
                           Key{QKeySequence(Qt::CTRL | Qt::Key_Q), MenuAction::quit}}) {
        auto* shortcut = new QShortcut(key.sequence, &window);
        const MenuAction action = key.action;
        connect(shortcut, &QShortcut::activated, this, [this, action] {
            // After the key's own handling: the window it came to may go.
            QTimer::singleShot(0, this, [this, action] {
                if (menu_.isVisible()) menu_.close();
                trigger(action);
            });
        });
    }
}

void AppController::download()
{
    QDesktopServices::openUrl(site_.download());
}

namespace {

QtMessageHandler beforeSessionEnd = nullptr;

// Qt's platform says its display connection broke as the program ends,
// after Lumora's own line has said why.
void quietDisplayEnd(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.contains(QLatin1String(" connection broke"))) return;
    if (beforeSessionEnd) beforeSessionEnd(type, context, message);
}

}  // namespace

void AppController::sessionEnded(const QString& why)
{
    // One line, and out through the event loop's own end: the settings are
    // written and the instance socket goes as at any quit, but the status
    // says it was not asked for.
    std::fprintf(stderr, "lumora: %s; quitting\n", qPrintable(why));
    if (!beforeSessionEnd) beforeSessionEnd = qInstallMessageHandler(quietDisplayEnd);
    terminate();
    QCoreApplication::exit(1);
}

void AppController::quit()
{
    emit quitting();
    // Qt quits only once every window agrees to close, and a round's panel
    // refuses while it runs: the round and the decorations go first.
    terminate();
    QCoreApplication::quit();
}

}  // namespace lumora
