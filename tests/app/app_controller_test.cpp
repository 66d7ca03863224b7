// The whole program in this process: the tray (trayer as the tray host), the
// menu, rounds with real clicks, the card, the minute clock and midnight.

#include "app/app_controller.h"
#include "overlays/overlay.h"
#include "overlays/rain_view.h"
#include "art/ink.h"
#include "core/season.h"
#include "core/system_zone.h"
#include "tests/platform/desktop_fixture.h"
#include "tests/platform/test_logind.h"
#include "tests/support/session.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QMutex>
#include <QThread>
#include <QMenu>
#include <QRegularExpression>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

#include <cstdlib>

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

class AppControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LUMORA_REQUIRE_DESKTOP();
        settingsFile_ = dir_.filePath("Lumora.conf");
    }

    void TearDown() override
    {
        controller_.reset();
        settings_.reset();
        test::settle(100);
    }

    AppController& start(AppController::Launch launch = {}, Platform* platform = nullptr)
    {
        // Nothing leaves this machine: the feed is asked of a closed port.
        launch.test.site = Site{QUrl(QStringLiteral("http://127.0.0.1:9/"))};
        settings_ = std::make_unique<QSettings>(settingsFile_, QSettings::IniFormat);
        controller_ = std::make_unique<AppController>(platform ? *platform : Session::platform(), *settings_, launch);
        controller_->launch();
        return *controller_;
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
            if (action->text() != title) continue;
            const QRect row = menu.actionGeometry(action);
            return test::click(menu.mapToGlobal(row.center())) &&
                   test::eventually([&] { return !menu.isVisible(); });
        }
        ADD_FAILURE() << "no row " << title.toStdString() << " in the menu";
        return false;
    }

    QTemporaryDir dir_;
    QString settingsFile_;
    std::unique_ptr<QSettings> settings_;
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
    QVariantMap lastHints;

public slots:
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString&, const QStringList&,
                const QVariantMap& hints, int)
    {
        summaries << summary;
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
    AppController::Launch launch;
    launch.test.trayGrace = 200ms;
    QGuiApplication::setDesktopFileName(QStringLiteral(LUMORA_APP_ID));

    // No notification service: nothing is sent, nothing stored.
    AppController& first = start(launch);
    EXPECT_TRUE(first.waitingForTray());
    ASSERT_TRUE(test::eventually([&] { return !first.waitingForTray(); }));
    test::settle(500);
    EXPECT_FALSE(settings_->contains("noTrayNoticeShown"));

    // With one, the notice goes out after the grace period, under Lumora's entry.
    Notifications notifications;
    ASSERT_TRUE(notifications.registered());
    restart(launch);
    ASSERT_TRUE(test::eventually([&] { return !notifications.summaries.isEmpty(); }));
    EXPECT_EQ(notifications.summaries, QStringList{"Lumora is running"});
    EXPECT_EQ(notifications.lastHints.value("desktop-entry").toString(), QStringLiteral(LUMORA_APP_ID));
    ASSERT_TRUE(test::eventually([&] { return settings_->value("noTrayNoticeShown").toBool(); }));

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

TEST_F(AppControllerTest, TheMenuFollowsTheRoundWithoutBeingOpened)
{
    AppController::Launch launch;
    launch.test.tray = false;
    AppController& app = start(launch);
    auto titles = [&] {
        QStringList list;
        for (QAction* action : app.menu().actions()) list << action->text();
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
    const auto sound = std::find_if(rows.begin(), rows.end(), [](QAction* a) { return a->text() == "Rain sounds"; });
    ASSERT_NE(sound, rows.end());
    EXPECT_EQ((*sound)->isChecked(), app.prefs().value().sound);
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
    EXPECT_EQ(app.menu().actions().at(1)->text(), QStringLiteral("下一場紅包雨"));
    EXPECT_EQ(app.menu().actions().last()->text(), QStringLiteral("結束"));

    options.language = QStringLiteral("fr");
    app.prefs().setValue(options);
    app.rebuildMenu();
    EXPECT_EQ(app.menu().actions().at(1)->text(), QStringLiteral("Start red envelope rain"));
    EXPECT_EQ(app.menu().actions().last()->text(), QStringLiteral("Quit"));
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
        QSettings settings(settingsFile_, QSettings::IniFormat);
        Preferences prefs(settings, {"en"});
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
    test::PrivateBus system;
    ASSERT_FALSE(system.address().isEmpty());
    QDBusConnection login = system.connect("logind");
    test::TestLogind logind;
    ASSERT_TRUE(logind.serve(login));
    qputenv("LUMORA_SYSTEM_BUS_ADDRESS", system.address().toUtf8());
    const auto platform = Platform::create();
    qunsetenv("LUMORA_SYSTEM_BUS_ADDRESS");
    test::Compositor compositor;
    ASSERT_TRUE(compositor.started());
    auto lock = [&](const char* name) {
        login.send(QDBusMessage::createSignal(test::TestLogind::kSessionPath, "org.freedesktop.login1.Session", name));
    };
    AppController::Launch launch;
    launch.test.tray = false;
    AppController& app = start(launch, platform.get());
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
}

TEST_F(AppControllerTest, SampleModeHangsLanternsPrintsItsLineAndQuits)
{
    LUMORA_REQUIRE_TEST_HOOKS();
    QProcess lumora;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LUMORA_TEST_SAMPLE_EXIT", "1500");
    environment.insert("XDG_CONFIG_HOME", dir_.path());
    environment.insert("LUMORA_REDUCE_MOTION", "0");
    lumora.setProcessEnvironment(environment);
    lumora.start(LUMORA_BINARY, {"--sample-lanterns"});
    ASSERT_TRUE(lumora.waitForStarted());
    ASSERT_TRUE(test::eventually([&] { return lumora.state() == QProcess::NotRunning; }, 30));
    EXPECT_EQ(lumora.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(lumora.readAllStandardOutput()),
              QStringLiteral("sample ready, displays=2, fullScreen=false, reducedMotion=false\n"));
    // Sample mode stores nothing.
    EXPECT_FALSE(QFile::exists(dir_.filePath("Lumora/Lumora.conf")));
}

}  // namespace
}  // namespace lumora

#include "app_controller_test.moc"
