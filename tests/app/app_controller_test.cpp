// The whole program in this process: the tray (trayer as the tray host), the
// menu, rounds with real clicks, the card, the minute clock and midnight.

#include "app/app_controller.h"
#include "platform/overlay_surface.h"
#include "overlays/rain_view.h"
#include "art/ink.h"
#include "core/season.h"
#include "core/system_zone.h"
#include "tests/platform/desktop_fixture.h"
#include "tests/platform/test_logind.h"
#include "tests/platform/test_shortcut_portal.h"
#include "tests/platform/x_client.h"
#include "platform/freedesktop/portal_hot_key.h"
#include "platform/x11/x11_hot_key.h"
#include "tests/support/sample_run.h"
#include "tests/support/session.h"

#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QMutex>
#include <QThread>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <set>
#include <sys/resource.h>

namespace lumora {
namespace {

using namespace std::chrono_literals;
using test::Session;

// The system's zone for one scope, as TZ.
class Zone {
public:
    explicit Zone(const char* zone)
    {
        if (const char* was = std::getenv("TZ")) before_ = was;
        setenv("TZ", zone, 1);
        reloadSystemZone();
    }
    ~Zone()
    {
        if (before_) setenv("TZ", before_->c_str(), 1);
        else unsetenv("TZ");
        reloadSystemZone();
    }
    Zone(const Zone&) = delete;
    Zone& operator=(const Zone&) = delete;

private:
    std::optional<std::string> before_;
};

// Where the tray host shows our icon, in the X server's pixels. Qt's own
// geometry() does not follow an icon embedded into another client's window.
QRect trayIconFrame()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") != 0) continue;
        QProcess info;
        info.start("xwininfo", {"-id", QString::number(widget->winId())});
        if (!info.waitForFinished(10000)) return {};
        const QString out = QString::fromUtf8(info.readAllStandardOutput());
        auto field = [&](const char* name) {
            const QRegularExpressionMatch m = QRegularExpression(QString(name) + ":\\s+(-?\\d+)").match(out);
            return m.hasMatch() ? m.captured(1).toInt() : -1;
        };
        const QRect frame(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                          field("Height"));
        if (frame.x() >= 0 && frame.y() >= 0 && frame.width() > 0) return frame;
    }
    return {};
}

bool clickNative(QPoint at)
{
    return test::run("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

// Seconds to add to the real clock so that the festival clock reads `at` now.
double offsetTo(Instant at)
{
    return std::chrono::duration<double>(at - std::chrono::system_clock::now()).count();
}

// A platform whose logind is the test's own, on a private system bus: the
// session locks and unlocks, the machine sleeps and wakes, on demand.
class TestSystem {
public:
    TestSystem()
    {
        served_ = logind_.serve(login_);
        qputenv("LUMORA_SYSTEM_BUS_ADDRESS", system_.address().toUtf8());
        platform_ = Platform::create();
        qunsetenv("LUMORA_SYSTEM_BUS_ADDRESS");
    }
    bool ready() const { return !system_.address().isEmpty() && served_; }
    Platform& platform() { return *platform_; }
    // "Lock" or "Unlock".
    void session(const char* member)
    {
        login_.send(
            QDBusMessage::createSignal(test::TestLogind::kSessionPath, "org.freedesktop.login1.Session", member));
    }
    void sleep(bool going)
    {
        QDBusMessage message =
            QDBusMessage::createSignal(test::TestLogind::kPath, "org.freedesktop.login1.Manager", "PrepareForSleep");
        message << going;
        login_.send(message);
    }

private:
    test::PrivateBus system_;
    QDBusConnection login_ = system_.connect("logind");
    test::TestLogind logind_;
    bool served_ = false;
    std::unique_ptr<Platform> platform_;
};

// Noon of Lunar New Year's Day 2027 in Shanghai: lanterns and couplets hang.
constexpr const char* kFestivalZone = "Asia/Shanghai";
Instant festivalNoon()
{
    return Day(2027, 2, 6).midnight(kFestivalZone) + std::chrono::hours(12);
}

// CPU seconds this process has used.
// A menu row's title without its Alt key.
QString plain(QString text)
{
    static const QRegularExpression chineseKey(QStringLiteral("\\(&.\\)"));
    return text.remove(chineseKey).remove(QLatin1Char('&'));
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class AppControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LUMORA_REQUIRE_DESKTOP();
        settingsFile_ = SettingsFiles::in(dir_.path()).file;
    }

    void TearDown() override
    {
        controller_.reset();
        test::settle(100);
    }

    AppController& start(AppController::Launch launch = {}, Platform* platform = nullptr)
    {
        // Nothing leaves this machine: the feed is asked of a closed port.
        launch.test.site = Site{QUrl(QStringLiteral("https://127.0.0.1:9/"))};
        controller_ = std::make_unique<AppController>(platform ? *platform : Session::platform(),
                                                      SettingsFiles::in(dir_.path()), launch);
        controller_->launch();
        return *controller_;
    }

    // In the season, without a tray, with both couplet lines set: the
    // lanterns and scrolls hang on every display.
    AppController& startAtNoonWithCouplets()
    {
        storeOptions([](Options& o) {
            o.couplets = true;
            o.right = QString::fromUtf8("天增岁月人增寿");
            o.left = QString::fromUtf8("春满乾坤福满门");
        });
        AppController::Launch launch;
        launch.test.tray = false;
        launch.test.clockOffset = offsetTo(festivalNoon());
        return start(launch);
    }

    void restart(AppController::Launch launch)
    {
        controller_.reset();
        test::settle(100);
        start(launch);
    }

    // Catches one envelope of the running round with a real click.
    bool catchOne()
    {
        RainView* rain = controller_->desktop().rain();
        if (!rain || !test::eventually([&] { return rain->elapsed() > 2; })) return false;
        for (int attempt = 0; attempt < 8; ++attempt) {
            const Size size = fromQt(QSizeF(rain->size()));
            const size_t before = rain->round().catches().size();
            const double at = rain->elapsed() + 0.08;
            for (const auto& [packet, pose] : rain->round().visible(at, size, rain->reduced())) {
                const double progress = (at - packet.start) / packet.length;
                if (progress < 0.25 || progress > 0.7) continue;
                test::click(rain->mapToGlobal(toQt(pose.center)));
                if (test::eventually([&] { return rain->round().catches().size() > before; }, 2)) return true;
                break;
            }
        }
        return false;
    }

    // Clicks the row titled `title` in the open tray menu.
    bool choose(const QString& title)
    {
        QMenu& menu = controller_->menu();
        if (!test::eventually([&] { return menu.isVisible(); })) {
            ADD_FAILURE() << "the tray menu did not open";
            return false;
        }
        for (QAction* action : menu.actions()) {
            if (plain(action->text()) != title) continue;
            const QRect row = menu.actionGeometry(action);
            return test::click(menu.mapToGlobal(row.center())) &&
                   test::eventually([&] { return !menu.isVisible(); });
        }
        ADD_FAILURE() << "no row " << title.toStdString() << " in the menu";
        return false;
    }

    // Stores options before the controller starts, as an earlier run would.
    void storeOptions(const std::function<void(Options&)>& edit)
    {
        Preferences prefs(SettingsFiles::in(dir_.path()), {"en"});
        Options options = prefs.value();
        edit(options);
        prefs.setValue(options);
    }

    void setOptions(const std::function<void(Options&)>& edit)
    {
        Options options = controller_->prefs().value();
        edit(options);
        controller_->prefs().setValue(options);
    }

    // Plays a round on `display`, up and with the keyboard.
    bool playOn(const DisplayInfo& display)
    {
        AppController& app = *controller_;
        return test::movePointer(display.frame.center()) && app.play().started() &&
               test::eventually([&] { return app.desktop().interactive() && app.desktop().interactive()->isActiveWindow(); });
    }

    QTemporaryDir dir_;
    QString settingsFile_;
    std::unique_ptr<AppController> controller_;
};

TEST_F(AppControllerTest, ARoundFromTheTrayMenuEndsWithItsCard)
{
    // A panel at the bottom of the left display, which keeps its strip out
    // of the visible frame, so a round leaves the tray reachable.
    QProcess trayer;
    trayer.start("trayer", {"--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "32",
                            "--SetPartialStrut", "true", "--SetDockType", "true", "--monitor", "0"});
    ASSERT_TRUE(trayer.waitForStarted());
    ASSERT_TRUE(test::eventually([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));
    ASSERT_TRUE(test::eventually([] {
        const DisplayInfo left = Session::platform().displays().list().front();
        return left.visibleFrame.height() < left.frame.height();
    }));

    AppController& app = start();
    ASSERT_TRUE(app.tray());
    QRect icon;
    ASSERT_TRUE(test::eventually([&] { return (icon = trayIconFrame()).isValid(); })) << "no icon in the tray";

    // The menu opens at a click on the icon and starts a round.
    ASSERT_TRUE(test::movePointer(Session::platform().displays().list().front().frame.center()));
    ASSERT_TRUE(clickNative(icon.center()));
    ASSERT_TRUE(choose(QStringLiteral("Start red envelope rain")));
    ASSERT_TRUE(test::eventually([&] { return app.desktop().running(); }));
    ASSERT_TRUE(catchOne());
    const size_t caught = app.desktop().rain()->round().catches().size();

    // Opening the tray's menu does not end the round; its "Finish rain" does, with the card.
    ASSERT_TRUE(clickNative(icon.center()));
    ASSERT_TRUE(choose(QStringLiteral("Finish rain")));
    ASSERT_TRUE(test::eventually([&] { return app.card().last().has_value(); }));
    EXPECT_FALSE(app.desktop().running());
    EXPECT_EQ(app.card().last()->caught, int(caught));
    ASSERT_TRUE(test::eventually([&] { return app.card().window() && app.card().window()->isVisible(); }));

    // Esc ends another round with a new card.
    app.card().window()->close();
    ASSERT_TRUE(test::movePointer(Session::platform().displays().list().back().frame.center()));
    app.play();
    ASSERT_TRUE(app.desktop().running());
    ASSERT_TRUE(test::eventually([&] { return app.desktop().interactive()->isActiveWindow(); }));
    const std::optional<Card> first = app.card().last();
    ASSERT_TRUE(test::key("Escape"));
    ASSERT_TRUE(test::eventually([&] { return !app.desktop().running(); }));
    ASSERT_TRUE(test::eventually([&] { return app.card().last() != first; }));
    EXPECT_EQ(app.card().last()->caught, 0);

    controller_.reset();
    trayer.terminate();
    trayer.waitForFinished();
}

// The desktop's notification service, as a test sees it: it counts notices.
class Notifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    Notifications() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "notifications"))
    {
        registered_ = bus_.registerObject("/org/freedesktop/Notifications", this, QDBusConnection::ExportAllSlots) &&
                      bus_.registerService("org.freedesktop.Notifications");
    }
    ~Notifications() override
    {
        bus_.unregisterService("org.freedesktop.Notifications");
        QDBusConnection::disconnectFromBus("notifications");
    }
    bool registered() const { return registered_; }
    QStringList summaries;
    QStringList bodies;
    QVariantMap lastHints;

public slots:
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap& hints, int)
    {
        summaries << summary;
        bodies << body;
        lastHints = hints;
        return uint(summaries.size());
    }

private:
    QDBusConnection bus_;
    bool registered_ = false;
};

// A panel's StatusNotifierWatcher with its host registered, as a test sees
// it: it counts the icons that register. It answers from a thread of its
// own, since Qt asks it with blocking calls from the main thread.
class StatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
public:
    StatusNotifierWatcher() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "tray-watcher"))
    {
        thread_.start();
        moveToThread(&thread_);
    }
    ~StatusNotifierWatcher() override
    {
        stop();
        thread_.quit();
        thread_.wait();
        QDBusConnection::disconnectFromBus("tray-watcher");
    }
    bool start()
    {
        return bus_.registerObject("/StatusNotifierWatcher", this,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) &&
               bus_.registerService("org.kde.StatusNotifierWatcher");
    }
    void stop()
    {
        bus_.unregisterService("org.kde.StatusNotifierWatcher");
        bus_.unregisterObject("/StatusNotifierWatcher");
    }
    bool hostRegistered() const { return true; }
    QStringList items() const
    {
        QMutexLocker lock(&mutex_);
        return items_;
    }

public slots:
    void RegisterStatusNotifierItem(const QString& service)
    {
        QMutexLocker lock(&mutex_);
        items_ << service;
    }
    void RegisterStatusNotifierHost(const QString&) {}

private:
    QDBusConnection bus_;
    QThread thread_;
    mutable QMutex mutex_;
    QStringList items_;
};

// Qt's item answers on a connection of its own: ask it without blocking.
bool callItem(const QString& service, const char* method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", method);
    call << 40 << 880;
    QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(call));
    return test::eventually([&] { return watcher.isFinished(); }) && !watcher.isError();
}

TEST_F(AppControllerTest, APanelThatComesLaterGetsTheIconAndTheHostPlacesTheMenu)
{
    AppController& app = start();
    EXPECT_EQ(app.tray(), nullptr);
    EXPECT_TRUE(app.waitingForTray());

    StatusNotifierWatcher watcher;
    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(test::eventually([&] { return app.tray() != nullptr; })) << "no icon for a tray that came later";
    EXPECT_TRUE(app.statusNotifierTray());
    EXPECT_FALSE(app.waitingForTray());
    ASSERT_TRUE(test::eventually([&] { return !watcher.items().isEmpty(); })) << "the icon did not register";
    const QString item = watcher.items().constFirst();

    // A left click reaches us as Activate: the host, not Lumora, places a menu.
    ASSERT_TRUE(callItem(item, "Activate"));
    test::settle(300);
    EXPECT_FALSE(app.menu().isVisible());

    // The panel restarts: the icon registers again with the new watcher.
    watcher.stop();
    ASSERT_TRUE(test::eventually([] { return !Session::platform().trays().statusNotifierHost(); }));
    const qsizetype before = watcher.items().size();
    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(test::eventually([&] { return watcher.items().size() > before; })) << "not registered again";
}

// The notice waits for the panel, goes only to a notification service and
// is remembered only once one took it.
TEST_F(AppControllerTest, WithoutATrayItSaysOnceHowToReachIt)
{
    ASSERT_FALSE(Session::platform().trays().present()) << "a tray host is running";
    auto noticeStored = [&] {
        QFile file(settingsFile_);
        return file.open(QIODevice::ReadOnly) &&
               QJsonDocument::fromJson(file.readAll()).object().value("noTrayNoticeShown").toBool();
    };
    AppController::Launch launch;
    launch.test.trayGrace = 200ms;
    QGuiApplication::setDesktopFileName(QStringLiteral(LUMORA_APP_ID));

    // No notification service: nothing is sent, nothing stored.
    AppController& first = start(launch);
    EXPECT_TRUE(first.waitingForTray());
    ASSERT_TRUE(test::eventually([&] { return !first.waitingForTray(); }));
    test::settle(500);
    EXPECT_FALSE(noticeStored());

    // With one, the notice goes out after the grace period, under Lumora's entry.
    Notifications notifications;
    ASSERT_TRUE(notifications.registered());
    restart(launch);
    ASSERT_TRUE(test::eventually([&] { return !notifications.summaries.isEmpty(); }));
    EXPECT_EQ(notifications.summaries, QStringList{"Lumora is running"});
    EXPECT_EQ(notifications.lastHints.value("desktop-entry").toString(), QStringLiteral(LUMORA_APP_ID));
    ASSERT_TRUE(test::eventually([&] { return noticeStored(); }));

    // Not again at the next start.
    restart(launch);
    ASSERT_TRUE(test::eventually([&] { return !controller_->waitingForTray(); }));
    test::settle(500);
    EXPECT_EQ(notifications.summaries.size(), 1);

    // A panel that comes within the grace period cancels the notice.
    QFile::remove(settingsFile_);
    launch.test.trayGrace = 1h;
    restart(launch);
    EXPECT_TRUE(controller_->waitingForTray());
    StatusNotifierWatcher watcher;
    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(test::eventually([&] { return controller_->tray() != nullptr; }));
    EXPECT_FALSE(controller_->waitingForTray());
    EXPECT_EQ(notifications.summaries.size(), 1);
}

// The menu's rows as buttons of the settings window where no tray shows
// the menu, following the round as the menu does; gone once a tray comes.
TEST_F(AppControllerTest, WithoutATrayTheSettingsWindowOffersWhatTheMenuOffers)
{
    AppController& app = start();
    ASSERT_EQ(app.tray(), nullptr);
    ASSERT_TRUE(test::movePointer(Session::platform().displays().list().front().frame.center()));
    app.configure();
    QWidget* settings = app.settings().window();
    ASSERT_TRUE(settings);
    const auto buttons = [&] {
        QStringList titles;
        if (QWidget* actions = app.settings().window()->findChild<QWidget*>("actions"); actions && actions->isVisible()) {
            for (auto* button : actions->findChildren<QPushButton*>()) titles << button->text();
        }
        return titles;
    };
    const auto press = [&](const QString& title) {
        for (auto* button : app.settings().window()->findChildren<QPushButton*>()) {
            if (button->text() == title && button->isEnabled()) {
                button->click();
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(test::eventually([&] { return settings->isVisible(); }));
    EXPECT_EQ(buttons(), (QStringList{"Start red envelope rain", "Preview fireworks", "Quit"}));

    ASSERT_TRUE(press("Start red envelope rain"));
    ASSERT_TRUE(test::eventually([&] { return app.desktop().running(); }));
    EXPECT_EQ(buttons(), (QStringList{"Finish rain", "Quit"}));
    ASSERT_TRUE(press("Finish rain"));
    ASSERT_TRUE(test::eventually([&] { return app.card().last().has_value(); }));
    ASSERT_TRUE(test::eventually([&] { return buttons().contains(QString::fromUtf8("Last card…")); }));
    EXPECT_EQ(buttons(), (QStringList{"Start red envelope rain", QString::fromUtf8("Last card…"), "Preview fireworks", "Quit"}));

    StatusNotifierWatcher watcher;
    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(test::eventually([&] { return app.tray() != nullptr; }));
    EXPECT_TRUE(test::eventually([&] { return buttons().isEmpty(); })) << "the tray's rows stayed in the window";
    app.configure();
    EXPECT_EQ(buttons(), QStringList()) << "a new window with the tray's rows";
}

TEST_F(AppControllerTest, TheMenuFollowsTheRoundWithoutBeingOpened)
{
    AppController::Launch launch;
    launch.test.tray = false;
    AppController& app = start(launch);
    auto titles = [&] {
        QStringList list;
        for (QAction* action : app.menu().actions()) list << plain(action->text());
        return list;
    };
    ASSERT_TRUE(test::movePointer(Session::platform().displays().list().front().frame.center()));
    ASSERT_TRUE(app.play().started());
    EXPECT_TRUE(titles().contains("Finish rain"));
    EXPECT_FALSE(titles().contains("Preview fireworks"));
    app.endRound();
    ASSERT_TRUE(test::eventually([&] { return app.card().last().has_value(); }));
    EXPECT_TRUE(titles().contains("Start red envelope rain"));
    EXPECT_TRUE(titles().contains(QString::fromUtf8("Last card…")));
    app.toggleSound();
    const QList<QAction*> rows = app.menu().actions();
    const auto sound = std::find_if(rows.begin(), rows.end(), [](QAction* a) { return plain(a->text()) == "Rain sounds"; });
    ASSERT_NE(sound, rows.end());
    EXPECT_EQ((*sound)->isChecked(), app.prefs().value().sound);
}

// A settings file too large to be one of ours is left as it is; Lumora
// runs on the defaults and says so once at start.
TEST_F(AppControllerTest, ASettingsFileItCannotReadIsLeftAloneAndSaidOnce)
{
    Notifications notifications;
    ASSERT_TRUE(notifications.registered());
    QByteArray huge = R"({"lastAutomaticShow":2026,"padding":")";
    huge += QByteArray(300 * 1024, 'x') + "\"}";
    {
        QFile file(settingsFile_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(huge), huge.size());
    }
    AppController::Launch launch;
    launch.test.tray = false;
    AppController& app = start(launch);
    EXPECT_EQ(app.prefs().lastAutomaticShow(), 0);
    ASSERT_TRUE(test::eventually([&] { return notifications.bodies.filter(settingsFile_).size() == 1; }, 10));
    EXPECT_TRUE(notifications.bodies.filter(settingsFile_).front().contains("larger than 256 KiB"));
    Options quiet = app.prefs().value();
    quiet.sound = false;
    app.prefs().setValue(quiet);
    test::settle(300);
    EXPECT_EQ(notifications.bodies.filter(settingsFile_).size(), 1) << "said once";
    QFile file(settingsFile_);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == huge) << "the file was changed";
}

TEST_F(AppControllerTest, TheMenuSpeaksTheStoredLanguage)
{
    AppController::Launch launch;
    launch.test.tray = false;
    AppController& app = start(launch);
    Options options = app.prefs().value();
    options.language = QStringLiteral("zh-Hant");
    app.prefs().setValue(options);
    app.rebuildMenu();
    // With their Alt keys, as Chinese desktops write them.
    EXPECT_EQ(app.menu().actions().at(1)->text(), QStringLiteral("下一場紅包雨(&S)"));
    EXPECT_EQ(app.menu().actions().last()->text(), QStringLiteral("結束(&Q)"));

    options.language = QStringLiteral("fr");
    app.prefs().setValue(options);
    app.rebuildMenu();
    EXPECT_EQ(app.menu().actions().at(1)->text(), QStringLiteral("&Start red envelope rain"));
    EXPECT_EQ(app.menu().actions().last()->text(), QStringLiteral("&Quit"));
}

TEST_F(AppControllerTest, TheMinuteClockTicksAtWholeMinutesOfTheFestivalClock)
{
    Zone zone("UTC");
    AppController::Launch launch;
    launch.test.tray = false;
    // 10:17:42 on a day out of season.
    launch.test.clockOffset = offsetTo(Day(2027, 6, 1).midnight("UTC") + 10h + 17min + 42s);
    AppController& app = start(launch);
    // The first tick ran at once (the decorations were decided), the next
    // comes at 10:18:00.
    EXPECT_FALSE(app.visibleSeason());
    EXPECT_TRUE(app.minuteTimer().isActive());
    EXPECT_LE(app.minuteTimer().remainingTime(), 18000);
    EXPECT_GT(app.minuteTimer().remainingTime(), 16000);
    EXPECT_EQ(app.menuState().season, false);
}

TEST_F(AppControllerTest, MidnightOfTheNewYearStartsTheShowOnce)
{
    test::Compositor compositor;
    ASSERT_TRUE(compositor.started());
    Zone zone("Asia/Shanghai");
    AppController::Launch launch;
    launch.test.tray = false;
    const Instant midnight = Day(2027, 2, 6).midnight("Asia/Shanghai");
    launch.test.clockOffset = offsetTo(midnight - 2s);
    AppController& app = start(launch);
    EXPECT_FALSE(app.desktop().fireworkPlayer().isPlaying());
    EXPECT_TRUE(app.visibleSeason());

    // The minute timer fires at midnight and the show plays on every display.
    ASSERT_TRUE(test::eventually([&] { return app.desktop().fireworkPlayer().isPlaying(); }, 10));
    EXPECT_EQ(app.desktop().fireworkPlayer().overlays().size(), Session::platform().displays().list().size());
    EXPECT_EQ(app.prefs().lastAutomaticShow(), 2027);

    // Started again within the same minute, it does not show it again.
    launch.test.clockOffset = offsetTo(midnight + 40s);
    restart(launch);
    test::settle(300);
    EXPECT_FALSE(controller_->desktop().fireworkPlayer().isPlaying());

    // With the midnight option off nothing starts and nothing is stored.
    QFile::remove(settingsFile_);
    controller_.reset();
    {
        Preferences prefs(SettingsFiles::in(dir_.path()), {"en"});
        Options options = prefs.value();
        options.midnight = false;
        prefs.setValue(options);
    }
    launch.test.clockOffset = offsetTo(midnight + 1s);
    start(launch);
    test::settle(300);
    EXPECT_FALSE(controller_->desktop().fireworkPlayer().isPlaying());
    EXPECT_EQ(controller_->prefs().lastAutomaticShow(), 0);
}

TEST_F(AppControllerTest, AZoneChangeMovesTheDayWithoutARestart)
{
    test::Compositor compositor;
    ASSERT_TRUE(compositor.started());
    Zone zone("UTC");
    AppController::Launch launch;
    launch.test.tray = false;
    // 16:00:20 UTC on the eve is 00:00:20 on New Year's Day in Shanghai.
    launch.test.clockOffset = offsetTo(Day(2027, 2, 5).midnight("UTC") + 16h + 20s);
    AppController& app = start(launch);
    EXPECT_FALSE(app.desktop().fireworkPlayer().isPlaying());

    setenv("TZ", "Asia/Shanghai", 1);
    emit Session::platform().system().timeZoneChanged();
    ASSERT_TRUE(test::eventually([&] { return app.desktop().fireworkPlayer().isPlaying(); }, 5));
    EXPECT_EQ(app.prefs().lastAutomaticShow(), 2027);
    EXPECT_EQ(Day(app.festivalNow(), systemZone()), Day(2027, 2, 6));
}

// The menu, the shortcut and the commands refuse from one place, with the
// real reason in the user's language and without a sound.
TEST_F(AppControllerTest, RefusalsSayTheRealReasonAndMakeNoSound)
{
    LUMORA_REQUIRE_TEST_HOOKS();
    using Reply = SingleInstance::Reply;
    TestSystem system;
    ASSERT_TRUE(system.ready());
    Platform* const platform = &system.platform();
    test::Compositor compositor;
    ASSERT_TRUE(compositor.started());
    auto lock = [&](const char* name) { system.session(name); };
    AppController::Launch launch;
    launch.test.tray = false;
    AppController& app = start(launch, platform);
    // The controller goes before the platform it was given, whatever fails.
    const auto stop = qScopeGuard([this] { controller_.reset(); });
    test::settle(500);  // the lock watch finds the session

    // During a round the menu offers neither another round nor the fireworks.
    ASSERT_TRUE(test::movePointer(platform->displays().list().front().frame.center()));
    ASSERT_TRUE(app.play().started());
    EXPECT_EQ(app.command("rain"), (Reply{1, "A round is already running."}));
    EXPECT_EQ(app.command("fireworks"), (Reply{1, "A round is already running."}));
    app.endRound();
    ASSERT_TRUE(test::eventually([&] { return app.card().window() != nullptr; }));
    app.card().window()->close();
    ASSERT_FALSE(app.sound().isPlaying());

    // Nothing to show yet for `lumora card`; unknown commands are refused.
    EXPECT_EQ(app.command("dance"), (Reply{2, "Unknown command."}));

    // Another application in full screen: no round, no show, no sound.
    {
        test::OtherApplication other(platform->displays().list().front().frame.topLeft() + QPoint(50, 50));
        ASSERT_TRUE(other.started());
        ASSERT_TRUE(test::run("wmctrl", {"-i", "-r", other.id(), "-b", "add,fullscreen"}));
        ASSERT_TRUE(test::eventually([&] { return platform->fullScreen().isFullScreen(); }));
        EXPECT_EQ(app.command("rain"), (Reply{1, "Leave full screen to play."}));
        EXPECT_EQ(app.command("fireworks"), (Reply{1, "Leave full screen to see the fireworks."}));
        EXPECT_FALSE(app.sound().isPlaying());
        EXPECT_FALSE(app.desktop().fireworkPlayer().isPlaying());
    }
    ASSERT_TRUE(test::eventually([&] { return !platform->fullScreen().isFullScreen(); }));

    lock("Lock");
    ASSERT_TRUE(test::eventually([&] { return platform->lock().isLocked(); }));
    EXPECT_EQ(app.command("rain"), (Reply{1, "Unlock the screen first."}));
    EXPECT_FALSE(app.sound().isPlaying());
    EXPECT_EQ(app.command("fireworks"), (Reply{1, "Unlock the screen first."}));
    Options chinese = app.prefs().value();
    chinese.language = QStringLiteral("zh-Hans");
    app.prefs().setValue(chinese);
    EXPECT_EQ(app.command("rain"), (Reply{1, QString::fromUtf8("请先解锁屏幕。")}));
    EXPECT_FALSE(app.play().started());
    EXPECT_FALSE(app.sound().isPlaying());

    lock("Unlock");
    ASSERT_TRUE(test::eventually([&] { return !platform->lock().isLocked(); }));
    EXPECT_EQ(app.command("fireworks"), (Reply{0, "Fireworks started."}));
    controller_.reset();

    // The lantern sample offers nothing but quit, to any command.
    launch.sample = true;
    AppController& sample = start(launch, platform);
    const QString onlyQuit = QString::fromUtf8("Lumora 正在演示灯笼：只能退出。");  // still in Chinese
    for (const char* name : {"rain", "fireworks", "settings", "card"}) {
        EXPECT_EQ(sample.command(name), (Reply{1, onlyQuit})) << name;
    }
    EXPECT_FALSE(sample.sound().isPlaying());
    EXPECT_FALSE(sample.desktop().running());
    EXPECT_EQ(sample.settings().window(), nullptr);
    controller_.reset();
}

TEST_F(AppControllerTest, CardCommandBeforeAnyRoundSaysSoInTheUsersLanguage)
{
    using Reply = SingleInstance::Reply;
    storeOptions([](Options& o) { o.language = "zh-Hant"; });
    AppController::Launch launch;
    launch.test.tray = false;
    AppController& app = start(launch);
    EXPECT_EQ(app.command("card"), (Reply{1, QString::fromUtf8("還沒有福卡：先玩一場紅包雨。")}));
    EXPECT_EQ(app.card().window(), nullptr);
}

// The menu shows Ctrl+, and Ctrl+Q: they work in the open menu and in every
// window of Lumora's that has the keyboard.
TEST_F(AppControllerTest, CtrlCommaAndCtrlQWorkWhereverLumoraHasTheKeyboard)
{
    AppController::Launch launch;
    launch.test.tray = false;
    AppController& app = start(launch);
    QSignalSpy quits(&app, &AppController::quitting);
    const DisplayInfo left = Session::platform().displays().list().front();
    ASSERT_TRUE(playOn(left));
    app.endRound();
    ASSERT_TRUE(test::eventually([&] { return app.card().window() && app.card().window()->isActiveWindow(); }));

    struct Place {
        const char* name;
        std::function<QWidget*()> open;
    };
    const Place places[] = {
        {"menu",
         [&]() -> QWidget* {
             app.menu().popup(left.frame.center());
             return test::eventually([&] { return app.menu().isVisible(); }) ? &app.menu() : nullptr;
         }},
        {"settings",
         [&]() -> QWidget* {
             app.configure();
             return app.settings().window();
         }},
        {"card",
         [&]() -> QWidget* {
             app.lastCard();
             return app.card().window();
         }},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        for (const char* key : {"ctrl+comma", "ctrl+q"}) {
            SCOPED_TRACE(key);
            QWidget* window = place.open();
            ASSERT_NE(window, nullptr);
            ASSERT_TRUE(test::eventually([&] { return window->isVisible() && (window == &app.menu() || window->isActiveWindow()); }));
            test::settle(200);
            const QPointer<QWidget> settingsBefore = app.settings().window();
            const qsizetype quitsBefore = quits.size();
            ASSERT_TRUE(test::key(key));
            if (std::string_view(key) == "ctrl+q") {
                EXPECT_TRUE(test::eventually([&] { return quits.size() == quitsBefore + 1; }));
            } else {
                // A new settings window, with the keyboard.
                EXPECT_TRUE(test::eventually([&] {
                    QWidget* now = app.settings().window();
                    return now && now != settingsBefore && now->isActiveWindow();
                }));
            }
            if (window == &app.menu()) {
                EXPECT_TRUE(test::eventually([&] { return !app.menu().isVisible(); }));
            }
            app.menu().close();
        }
    }
}

// Lumora's own windows (the settings, the card, the tray menu) keep the
// round going; only another application ends it. A language chosen in the
// settings during the round is the card's.
TEST_F(AppControllerTest, OwnWindowsKeepTheRoundAndTheCardSpeaksTheLanguageAtItsEnd)
{
    AppController::Launch launch;
    launch.test.tray = false;
    AppController& app = start(launch);
    const QList<DisplayInfo> displays = Session::platform().displays().list();
    ASSERT_TRUE(playOn(displays.front()));
    app.endRound();
    ASSERT_TRUE(test::eventually([&] { return app.card().last().has_value(); }));
    const Card first = *app.card().last();

    ASSERT_TRUE(playOn(displays.front()));
    app.configure();
    QWidget* settings = app.settings().window();
    ASSERT_TRUE(test::eventually([&] { return settings->isActiveWindow(); }));
    auto* language = settings->findChild<QComboBox*>("language");
    ASSERT_NE(language, nullptr);
    language->setFocus();
    QTest::keyClick(language, Qt::Key_Down);  // 简体中文
    ASSERT_EQ(app.prefs().value().language, "zh-Hans");
    // "Last card…" while it runs.
    app.lastCard();
    ASSERT_TRUE(test::eventually([&] { return app.card().window() && app.card().window()->isActiveWindow(); }));
    app.menu().popup(displays.back().frame.center());
    ASSERT_TRUE(test::eventually([&] { return app.menu().isVisible(); }));
    app.menu().close();
    test::settle(800);
    ASSERT_TRUE(app.desktop().running()) << "one of Lumora's own windows ended the round";
    EXPECT_EQ(app.card().last(), first);

    app.endRound();
    ASSERT_TRUE(test::eventually([&] { return app.card().last() != first; }));
    EXPECT_EQ(app.card().last()->language, Language::simplified);

    // Another application, reached from one of Lumora's windows, ends the
    // round without a card.
    ASSERT_TRUE(playOn(displays.front()));
    app.configure();
    ASSERT_TRUE(test::eventually([&] { return app.settings().window()->isActiveWindow(); }));
    const std::optional<Card> before = app.card().last();
    test::OtherApplication other(displays.back().frame.topLeft() + QPoint(60, 300));
    ASSERT_TRUE(other.started());
    ASSERT_TRUE(other.activate());
    EXPECT_TRUE(test::eventually([&] { return !app.desktop().running(); }));
    test::settle();
    EXPECT_EQ(app.card().last(), before);
}

// Esc finishes the round from whichever of Lumora's windows has the
// keyboard, as it does in the rain; with no round it closes the window.
TEST_F(AppControllerTest, EscFinishesTheRoundFromOwnWindowsThenClosesThem)
{
    AppController::Launch launch;
    launch.test.tray = false;
    AppController& app = start(launch);
    const DisplayInfo left = Session::platform().displays().list().front();
    struct Place {
        const char* name;
        std::function<QWidget*()> open;
    };
    const Place places[] = {
        {"settings", [&] { app.configure(); return app.settings().window(); }},
        {"card", [&] { app.lastCard(); return app.card().window(); }},
    };
    ASSERT_TRUE(playOn(left));
    app.endRound();
    ASSERT_TRUE(test::eventually([&] { return app.card().last().has_value(); }));
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        ASSERT_TRUE(playOn(left));
        const Card before = *app.card().last();
        QWidget* window = place.open();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(test::eventually([&] { return window->isActiveWindow(); }));
        ASSERT_TRUE(app.desktop().running());
        ASSERT_TRUE(test::key("Escape"));
        ASSERT_TRUE(test::eventually([&] { return !app.desktop().running(); }));
        // Finished as by Esc in the rain: with a card.
        EXPECT_TRUE(test::eventually([&] { return app.card().last() != before; }));
        window = place.open();
        ASSERT_TRUE(test::eventually([&] { return window->isActiveWindow(); }));
        ASSERT_TRUE(test::key("Escape"));
        EXPECT_TRUE(test::eventually([&] { return !window->isVisible(); }));
    }
}

// The settings and the card are of a fixed size: their hints ask the window
// manager for moving and closing only, and the window manager offers
// neither resizing nor maximising.
TEST_F(AppControllerTest, FixedSizeWindowsAskForNoResizeMinimiseOrMaximise)
{
    AppController::Launch launch;
    launch.test.tray = false;
    AppController& app = start(launch);
    ASSERT_TRUE(playOn(Session::platform().displays().list().front()));
    app.endRound();
    ASSERT_TRUE(test::eventually([&] { return app.card().window() != nullptr; }));
    app.configure();
    test::XClient x;
    for (QWidget* window : {app.card().window(), app.settings().window()}) {
        SCOPED_TRACE(window->objectName().toStdString());
        ASSERT_TRUE(test::eventually([&] { return window->isActiveWindow() || window->isVisible(); }));
        const auto id = static_cast<xcb_window_t>(window->winId());
        const std::vector<uint32_t> motif = test::property(x, id, "_MOTIF_WM_HINTS");
        ASSERT_GE(motif.size(), 3u);
        constexpr uint32_t kResize = 2, kMove = 4, kMinimise = 8, kMaximise = 16, kClose = 32;
        EXPECT_TRUE(motif[0] & 1) << "functions are given";
        EXPECT_EQ(motif[1] & (kResize | kMinimise | kMaximise | kMove | kClose), kMove | kClose);
        EXPECT_EQ(motif[2] & (32u | 64u), 0u) << "no minimise or maximise buttons";
        const uint32_t resize = x.atom("_NET_WM_ACTION_RESIZE");
        const uint32_t maximise = x.atom("_NET_WM_ACTION_MAXIMIZE_HORZ");
        ASSERT_TRUE(test::eventually([&] { return !test::property(x, id, "_NET_WM_ALLOWED_ACTIONS").empty(); }));
        const std::vector<uint32_t> allowed = test::property(x, id, "_NET_WM_ALLOWED_ACTIONS");
        EXPECT_EQ(std::count(allowed.begin(), allowed.end(), resize), 0);
        EXPECT_EQ(std::count(allowed.begin(), allowed.end(), maximise), 0);
    }
}

// A shortcut another program held is taken back once it lets go: at the
// next minute tick, or at once when the settings open.
TEST_F(AppControllerTest, AShortcutHeldElsewhereIsTakenBackWhenFreed)
{
    test::XClient rival;
    const xcb_keycode_t r = test::keycodeOf(rival.get(), 0x72);
    const uint16_t ctrlAlt = X11Modifiers::query(rival.get()).mask(KeyCombination::Control | KeyCombination::Alt);
    ASSERT_TRUE(rival.grab(r, ctrlAlt));
    storeOptions([](Options& o) { o.shortcut = Shortcut::rain; });
    AppController::Launch launch;
    launch.test.tray = false;
    AppController& app = start(launch);
    ASSERT_TRUE(app.prefs().conflict());
    app.tick();
    EXPECT_TRUE(app.prefs().conflict()) << "still held";

    rival.ungrab(r, ctrlAlt);
    app.configure();
    EXPECT_FALSE(app.prefs().conflict());
    EXPECT_EQ(app.shortcut().current(), Shortcut::rain);
    auto* warning = app.settings().window()->findChild<QLabel*>("warning");
    ASSERT_NE(warning, nullptr);
    EXPECT_FALSE(warning->isVisible());
    EXPECT_FALSE(rival.grab(r, ctrlAlt)) << "Lumora holds the key again";

    // Lost again (another program took it between), then the minute tick.
    setOptions([](Options& o) { o.shortcut = std::nullopt; });
    ASSERT_TRUE(rival.grab(r, ctrlAlt));
    setOptions([](Options& o) { o.shortcut = Shortcut::rain; });
    ASSERT_TRUE(app.prefs().conflict());
    rival.ungrab(r, ctrlAlt);
    app.tick();
    EXPECT_FALSE(app.prefs().conflict());
    EXPECT_EQ(app.shortcut().current(), Shortcut::rain);
}

// Where the desktop binds keys through its portal, Lumora asks there for the
// chosen key, a press starts a round, and the settings say what was bound.
TEST_F(AppControllerTest, ThePortalsShortcutStartsARound)
{
    test::PrivateBus bus;
    test::ShortcutPortal portal;
    ASSERT_TRUE(portal.serve(bus.connect("portal")));
    portal.setAnswer(0, "Super+R");
    PortalHotKey hotKey(bus.connect("lumora"));
    AppController::Launch launch;
    launch.test.tray = false;
    AppController& app = start(launch);
    // The controller's centre as a Wayland desktop's platform gives it.
    ShortcutCenter center(hotKey);
    center.play = app.shortcut().play;
    QObject::connect(&center, &ShortcutCenter::confirmed, &app.settings(), &SettingsWindow::setBoundTrigger);
    ASSERT_TRUE(center.configure(Shortcut::luck));
    ASSERT_TRUE(test::eventually([&] { return !portal.binds().isEmpty(); }));
    EXPECT_EQ(portal.binds().front().shortcuts.front().properties.value("preferred_trigger").toString(), "CTRL+ALT+l");

    app.configure();
    auto* bound = app.settings().window()->findChild<QLabel*>("boundTrigger");
    ASSERT_TRUE(test::eventually([&] { return bound || (bound = app.settings().window()->findChild<QLabel*>("boundTrigger")); }));
    EXPECT_TRUE(bound->text().contains("Super+R")) << bound->text().toStdString();

    ASSERT_TRUE(test::movePointer(Session::platform().displays().list().front().frame.center()));
    portal.press(portal.binds().front().session);
    EXPECT_TRUE(test::eventually([&] { return app.desktop().running(); }));
    app.endRound();
}

// The card comes up on the display of its round; "Last card…" on the one
// under the pointer.
TEST_F(AppControllerTest, TheCardOpensOnTheDisplayOfItsRound)
{
    AppController::Launch launch;
    launch.test.tray = false;
    AppController& app = start(launch);
    for (const DisplayInfo& display : Session::platform().displays().list()) {
        SCOPED_TRACE(display.name.toStdString());
        ASSERT_TRUE(playOn(display));
        // The pointer wanders to the other display before the round ends.
        ASSERT_TRUE(test::movePointer(display.frame.center() == Session::platform().displays().list().front().frame.center()
                                          ? Session::platform().displays().list().back().frame.center()
                                          : Session::platform().displays().list().front().frame.center()));
        app.endRound();
        ASSERT_TRUE(test::eventually([&] { return app.card().window() && app.card().window()->isVisible(); }));
        EXPECT_TRUE(display.visibleFrame.contains(app.card().window()->geometry().center()));
        app.card().window()->close();
    }
    for (const DisplayInfo& display : Session::platform().displays().list()) {
        ASSERT_TRUE(test::movePointer(display.frame.center()));
        app.lastCard();
        ASSERT_TRUE(test::eventually([&] { return app.card().window() && app.card().window()->isVisible(); }));
        EXPECT_TRUE(display.visibleFrame.contains(app.card().window()->geometry().center())) << display.name.toStdString();
    }
}

// Typing a couplet line hangs again only the scroll it changed; the lantern
// strips keep swinging and the file is written a few times a second.
TEST_F(AppControllerTest, TypingACoupletLineReplacesOnlyItsScroll)
{
    Zone zone(kFestivalZone);
    AppController& app = startAtNoonWithCouplets();
    const qsizetype displays = Session::platform().displays().list().size();
    ASSERT_EQ(app.desktop().decorations().size(), 3 * displays) << "two scrolls and a strip on each display";
    const QList<OverlaySurface*> lanterns = app.desktop().decorations().sliced(2 * displays);

    app.configure();
    auto* right = app.settings().window()->findChild<QLineEdit*>("right");
    ASSERT_NE(right, nullptr);
    ASSERT_TRUE(test::eventually([&] { return app.settings().window()->isActiveWindow(); }));
    right->setFocus();
    right->end(false);
    std::set<OverlaySurface*> made;
    auto count = [&] {
        for (OverlaySurface* overlay : app.desktop().decorations()) made.insert(overlay);
    };
    count();
    const size_t before = made.size();
    const double cpu = cpuSeconds();
    for (char c : std::string_view("abcdefghi")) {
        QTest::keyClick(right, c);
        count();
    }
    const double spent = cpuSeconds() - cpu;
    RecordProperty("cpu_ms_for_keys", std::to_string(int(spent * 1000)));
    std::printf("typing 9 keys: %zu windows replaced, %d ms of CPU\n", made.size() - before, int(spent * 1000));
    // Each key changes the right line: its scroll on each display, no more.
    EXPECT_EQ(made.size() - before, size_t(9 * displays));
    EXPECT_EQ(app.desktop().decorations().sliced(2 * displays), lanterns) << "the strips were hung again";

    // A space at the end cleans away: nothing is hung again.
    const QList<OverlaySurface*> now = app.desktop().decorations();
    QTest::keyClick(right, Qt::Key_Space);
    EXPECT_EQ(app.desktop().decorations(), now);
    EXPECT_TRUE(test::eventually([&] {
        QFile file(settingsFile_);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(app.prefs().value().right.toUtf8());
    }));
}

// Options changed while a round runs: the round goes on with what it began,
// the change takes effect where it should.
TEST_F(AppControllerTest, OptionChangesDuringARound)
{
    Zone zone(kFestivalZone);
    AppController::Launch launch;
    launch.test.tray = false;
    launch.test.clockOffset = offsetTo(festivalNoon());
    AppController& app = start(launch);
    const DisplayInfo left = Session::platform().displays().list().front();
    struct Row {
        const char* name;
        std::function<void(Options&)> edit;
        std::function<void()> check;
    };
    const Row rows[] = {
        {"SoundOff", [](Options& o) { o.sound = false; },
         [&] {
             EXPECT_FALSE(app.sound().isPlaying()) << "the opener plays on";
             ASSERT_TRUE(catchOne());
             EXPECT_FALSE(app.sound().isPlaying());
         }},
        {"SoundOnAgain", [](Options& o) { o.sound = true; },
         [&] { EXPECT_FALSE(app.sound().isPlaying()) << "sounds begin only with the next round"; }},
        {"Shortcut", [](Options& o) { o.shortcut = Shortcut::luck; },
         [&] {
             EXPECT_EQ(app.shortcut().current(), Shortcut::luck);
             EXPECT_FALSE(app.prefs().conflict());
         }},
        {"Lanterns", [](Options& o) { o.lanterns = !o.lanterns; }, [] {}},
        {"Language", [](Options& o) { o.language = "zh-Hant"; }, [] {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        setOptions([](Options& o) { o.language = "en"; });
        ASSERT_TRUE(playOn(left));
        const bool sound = app.prefs().value().sound;
        EXPECT_EQ(app.sound().isPlaying(), sound);
        RainView* rain = app.desktop().rain();
        setOptions(row.edit);
        row.check();
        EXPECT_EQ(app.desktop().rain(), rain) << "the round was replaced";
        EXPECT_TRUE(app.desktop().interactive()->isActiveWindow());
        app.endRound();
        ASSERT_TRUE(test::eventually([&] { return app.card().last().has_value() && !app.desktop().running(); }));
        EXPECT_EQ(app.card().last()->language, app.prefs().value().displayLanguage());
        app.card().window()->close();
    }
}

// What the desktop does ends a round without a card and silences it; the
// decorations follow and the minute clock is re-armed (or stopped for sleep).
TEST_F(AppControllerTest, TheDesktopsEventsEndTheRoundAndRehang)
{
    LUMORA_REQUIRE_TEST_HOOKS();
    TestSystem system;
    ASSERT_TRUE(system.ready());
    Platform& platform = system.platform();
    // The controller goes before the platform it watches.
    const auto release = qScopeGuard([&] { controller_.reset(); });
    Zone zone(kFestivalZone);
    AppController::Launch launch;
    launch.test.tray = false;
    launch.test.clockOffset = offsetTo(festivalNoon());
    AppController& app = start(launch, &platform);
    test::settle(500);  // the lock watch finds the session
    const DisplayInfo left = platform.displays().list().front();
    const qsizetype strips = platform.displays().list().size();
    ASSERT_EQ(app.desktop().decorations().size(), strips);
    std::unique_ptr<test::OtherApplication> other;
    std::unique_ptr<test::XClient> panel;

    struct Row {
        const char* name;
        std::function<void()> begin;
        std::function<void()> end;  // undoes it, or nothing
        bool hungMeanwhile;         // decorations while it lasts
        bool clockMeanwhile;        // the minute timer while it lasts
    };
    const Row rows[] = {
        // A panel along the top of both displays: each visible frame changes.
        {"Displays",
         [&] {
             panel = std::make_unique<test::XClient>();
             panel->panel(0, 0, 2720, 30, {0, 0, 30, 0, 0, 0, 0, 0, 0, 2719, 0, 0});
             test::eventually([&] { return platform.displays().list().front().visibleFrame.y() == 30; });
         },
         [&] { panel.reset(); }, true, true},
        {"ReduceMotion", [&] { emit platform.reduceMotion().changed(true); }, nullptr, true, true},
        {"Workspace", [&] { test::run("xdotool", {"set_desktop", "1"}); },
         [&] { test::run("xdotool", {"set_desktop", "0"}); }, true, true},
        {"FullScreen",
         [&] {
             other = std::make_unique<test::OtherApplication>(left.frame.topLeft() + QPoint(50, 50));
             test::run("wmctrl", {"-i", "-r", other->id(), "-b", "add,fullscreen"});
             test::eventually([&] { return platform.fullScreen().isFullScreen(); });
         },
         [&] {
             other.reset();
             test::eventually([&] { return !platform.fullScreen().isFullScreen(); });
         },
         false, true},
        {"Sleep", [&] { system.sleep(true); }, [&] { system.sleep(false); }, false, false},
        {"Lock",
         [&] {
             system.session("Lock");
             test::eventually([&] { return platform.lock().isLocked(); });
         },
         [&] {
             system.session("Unlock");
             test::eventually([&] { return !platform.lock().isLocked(); });
         },
         false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(playOn(left));
        ASSERT_TRUE(app.sound().isPlaying());
        const std::optional<Card> card = app.card().last();
        const QList<QPointer<OverlaySurface>> hung(app.desktop().decorations().begin(), app.desktop().decorations().end());
        row.begin();
        EXPECT_TRUE(test::eventually([&] { return !app.desktop().running(); }));
        EXPECT_FALSE(app.sound().isPlaying());
        test::settle();
        EXPECT_EQ(app.card().last(), card) << "a card for a discarded round";
        EXPECT_EQ(app.desktop().decorations().size(), row.hungMeanwhile ? strips : 0);
        EXPECT_EQ(app.minuteTimer().isActive(), row.clockMeanwhile);
        if (row.hungMeanwhile) {
            for (const QPointer<OverlaySurface>& old : hung) {
                EXPECT_FALSE(app.desktop().decorations().contains(old.data())) << "not hung again";
            }
        }
        if (row.end) row.end();
        EXPECT_TRUE(test::eventually([&] { return app.desktop().decorations().size() == strips; }));
        EXPECT_TRUE(app.minuteTimer().isActive());
    }
}

// A display that changes takes down only what was on it: a round on another
// display plays on with its sound, the other display keeps its lanterns and
// scrolls (the very panels). A change on the round's own display ends it
// without a card.
TEST_F(AppControllerTest, ADisplayChangeReachesOnlyWhatIsOnThatDisplay)
{
    Zone zone(kFestivalZone);
    AppController& app = startAtNoonWithCouplets();
    Platform& platform = Session::platform();
    const DisplayInfo left = platform.displays().list().front();
    const DisplayInfo right = platform.displays().list().back();
    ASSERT_NE(left.name, right.name);
    ASSERT_EQ(app.desktop().decorations().size(), 6);
    // The panels over `display`'s frame, as they hang now.
    const auto on = [&](const DisplayInfo& display) {
        QList<QPointer<OverlaySurface>> panels;
        for (OverlaySurface* panel : app.desktop().decorations()) {
            if (display.frame.contains(panel->geometry().center())) panels.append(panel);
        }
        return panels;
    };
    const auto same = [](const QList<QPointer<OverlaySurface>>& a, const QList<QPointer<OverlaySurface>>& b) {
        return a.size() == 3 && a == b;
    };
    const auto none = [](const QList<QPointer<OverlaySurface>>& a, const QList<QPointer<OverlaySurface>>& b) {
        for (const QPointer<OverlaySurface>& panel : b) {
            if (a.contains(panel)) return false;
        }
        return b.size() == 3;
    };
    ASSERT_TRUE(playOn(left));
    ASSERT_TRUE(app.sound().isPlaying());
    const RainView* round = app.desktop().rain();
    const std::optional<Card> card = app.card().last();

    std::unique_ptr<test::XClient> panel;
    for (const bool comes : {true, false}) {
        SCOPED_TRACE(comes ? "a panel comes on the right" : "it goes");
        const auto leftBefore = on(left);
        const auto rightBefore = on(right);
        if (comes) {
            panel = std::make_unique<test::XClient>();
            // 24 pixels along the bottom of the right display (the root
            // is 900 high).
            panel->panel(1440, 776, 1280, 24, {0, 0, 0, 124, 0, 0, 0, 0, 0, 0, 1440, 2719});
        } else {
            panel.reset();
        }
        const int height = comes ? 776 : 800;
        ASSERT_TRUE(test::eventually([&] {
            return platform.displays().list().back().visibleFrame.height() == height && none(rightBefore, on(right));
        }));
        test::settle();
        EXPECT_TRUE(same(leftBefore, on(left))) << "the left display's panels were hung again";
        EXPECT_EQ(app.desktop().decorations().size(), 6);
        for (OverlaySurface* panel : app.desktop().decorations()) {
            EXPECT_TRUE(platform.displays().list().back().visibleFrame.contains(panel->geometry()) ||
                        left.visibleFrame.contains(panel->geometry()));
        }
        EXPECT_EQ(app.desktop().rain(), round) << "the round on the left ended";
        EXPECT_TRUE(app.sound().isPlaying());
    }

    // Now the round's own display.
    const auto rightBefore = on(right);
    test::XClient top;
    top.panel(0, 0, 1440, 30, {0, 0, 30, 0, 0, 0, 0, 0, 0, 1439, 0, 0});
    EXPECT_TRUE(test::eventually([&] { return !app.desktop().running(); }));
    EXPECT_FALSE(app.sound().isPlaying());
    ASSERT_TRUE(test::eventually([&] { return on(left).size() == 3; }));
    test::settle();
    EXPECT_EQ(app.card().last(), card) << "a card for a discarded round";
    EXPECT_TRUE(same(rightBefore, on(right)));
}

TEST_F(AppControllerTest, SampleModeHangsLanternsPrintsItsLineAndQuits)
{
    LUMORA_REQUIRE_TEST_HOOKS();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", dir_.path());
    const test::SampleRun run = test::runSample(LUMORA_BINARY, environment);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, QStringLiteral("sample ready, displays=2, fullScreen=false, reducedMotion=false\n"));
    // Sample mode stores nothing.
    EXPECT_FALSE(QFile::exists(dir_.filePath("Lumora/Lumora.conf")));
}

}  // namespace
}  // namespace lumora

#include "app_controller_test.moc"
