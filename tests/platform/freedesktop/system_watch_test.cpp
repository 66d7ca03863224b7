// Sleep, wake, time zone and clock: logind and timedated played by test
// connections on a private bus, the zone link in a temporary folder.

#include "tests/platform/desktop_fixture.h"
#include "tests/platform/test_logind.h"

#include "platform/clock_watch.h"
#include "platform/freedesktop/linux_system_watch.h"

#include <QDBusMessage>
#include <QFile>
#include <QSignalSpy>

#include <sys/resource.h>

#include <ctime>

namespace lumora {
namespace {

using test::eventually;

const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");
const QString kLoginManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kTimePath = QStringLiteral("/org/freedesktop/timedate1");

class SystemWatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(bus_.address().isEmpty()) << "dbus-daemon did not start";
        login_ = bus_.connect("logind");
        ASSERT_TRUE(login_.registerService("org.freedesktop.login1"));
        time_ = bus_.connect("timedated");
        ASSERT_TRUE(time_.registerService("org.freedesktop.timedate1"));
        zoneFile_ = dir_.filePath("localtime");
        writeZone("Europe/Berlin", "zone one");
        ASSERT_TRUE(QFile::link(dir_.filePath("Europe/Berlin"), zoneFile_));
        watch_ = std::make_unique<LinuxSystemWatch>(bus_.connect("watch"), zoneFile_);
    }

    void writeZone(const QString& name, const QByteArray& contents)
    {
        QDir().mkpath(QFileInfo(dir_.filePath(name)).absolutePath());
        QFile file(dir_.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    // What timedatectl does: a new link renamed over the old one.
    void relinkZone(const QString& name)
    {
        const QString fresh = dir_.filePath("localtime.new");
        ASSERT_TRUE(QFile::link(dir_.filePath(name), fresh));
        ASSERT_EQ(std::rename(fresh.toLocal8Bit().constData(), zoneFile_.toLocal8Bit().constData()), 0);
    }

    static void sleepSignal(QDBusConnection& from, const QVariant& argument)
    {
        auto signal = QDBusMessage::createSignal(kLoginPath, kLoginManager, "PrepareForSleep");
        signal << argument;
        from.send(signal);
    }

    static void timeProperties(QDBusConnection& from, const QVariantMap& changed, const QStringList& invalidated)
    {
        auto signal = QDBusMessage::createSignal(kTimePath, "org.freedesktop.DBus.Properties", "PropertiesChanged");
        signal << QStringLiteral("org.freedesktop.timedate1") << changed << invalidated;
        from.send(signal);
    }

    test::PrivateBus bus_;
    QTemporaryDir dir_;
    QDBusConnection login_{QString()};
    QDBusConnection time_{QString()};
    QString zoneFile_;
    std::unique_ptr<LinuxSystemWatch> watch_;
};

TEST_F(SystemWatchTest, SleepAndWakeFromLogind)
{
    EXPECT_TRUE(watch_->isBusWatched());
    QSignalSpy sleeping(watch_.get(), &SystemWatch::aboutToSleep);
    QSignalSpy woke(watch_.get(), &SystemWatch::woke);

    // The same signal from a program that is not logind is ignored.
    QDBusConnection impostor = bus_.connect("impostor");
    sleepSignal(impostor, true);
    sleepSignal(login_, QStringLiteral("garbage"));
    sleepSignal(login_, true);
    ASSERT_TRUE(eventually([&] { return sleeping.count() == 1; }));
    EXPECT_EQ(woke.count(), 0);

    sleepSignal(login_, false);
    ASSERT_TRUE(eventually([&] { return woke.count() == 1; }));
    test::settle();
    EXPECT_EQ(sleeping.count(), 1);
}

// logind waits for a "delay" lock before sleep: held from the start, kept
// while the handlers of aboutToSleep run, let go after them, and taken again
// on wake.
TEST(SystemWatch, ASleepLockIsHeldUntilTheHandlersRan)
{
    test::PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    QDBusConnection login = bus.connect("logind");
    test::TestLogind logind;
    ASSERT_TRUE(logind.serve(login));
    LinuxSystemWatch watch(bus.connect("watch"), "/nonexistent/localtime");
    ASSERT_TRUE(eventually([&] { return watch.holdsSleepLock(); }));
    ASSERT_EQ(logind.inhibitions.size(), 1);
    EXPECT_EQ(logind.inhibitions.front().front(), "sleep");
    EXPECT_EQ(logind.inhibitions.front().back(), "delay");
    EXPECT_FALSE(logind.released(0));

    bool heldDuringHandler = false;
    QObject::connect(&watch, &SystemWatch::aboutToSleep, [&] {
        heldDuringHandler = watch.holdsSleepLock() && !logind.released(0);
    });
    auto signal = QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                             "PrepareForSleep");
    signal << true;
    login.send(signal);
    ASSERT_TRUE(eventually([&] { return logind.released(0); })) << "the lock was never released";
    EXPECT_TRUE(heldDuringHandler);
    EXPECT_FALSE(watch.holdsSleepLock());

    auto wake = QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                           "PrepareForSleep");
    wake << false;
    login.send(wake);
    ASSERT_TRUE(eventually([&] { return watch.holdsSleepLock(); }));
    EXPECT_EQ(logind.inhibitions.size(), 2);
    EXPECT_FALSE(logind.released(1));
}

TEST_F(SystemWatchTest, TimeZoneFromTimedated)
{
    QSignalSpy zone(watch_.get(), &SystemWatch::timeZoneChanged);
    timeProperties(time_, {{"NTP", true}}, {});
    timeProperties(time_, {{"Timezone", "Asia/Shanghai"}}, {});
    ASSERT_TRUE(eventually([&] { return zone.count() == 1; }));
    timeProperties(time_, {}, {"Timezone"});
    ASSERT_TRUE(eventually([&] { return zone.count() == 2; }));
    test::settle();
    EXPECT_EQ(zone.count(), 2);  // the NTP change said nothing about the zone
}

TEST_F(SystemWatchTest, TimeZoneFromTheZoneLink)
{
    QSignalSpy zone(watch_.get(), &SystemWatch::timeZoneChanged);
    writeZone("Asia/Taipei", "zone two");
    // An unrelated file in the same folder first: not a zone change.
    writeZone("hostname", "lumora");
    relinkZone("Asia/Taipei");
    ASSERT_TRUE(eventually([&] { return zone.count() >= 1; }));
    test::settle();
    EXPECT_EQ(zone.count(), 1);

    // A second change is seen too: the replaced link is watched again.
    writeZone("Asia/Hong_Kong", "zone three");
    relinkZone("Asia/Hong_Kong");
    ASSERT_TRUE(eventually([&] { return zone.count() >= 2; }));
}

TEST_F(SystemWatchTest, ZoneFileRewrittenInPlace)
{
    // Some systems copy the zone file instead of linking it.
    const QString copy = dir_.filePath("copied");
    writeZone("copied", "zone one");
    LinuxSystemWatch watch(QDBusConnection(QString()), copy);
    QSignalSpy zone(&watch, &SystemWatch::timeZoneChanged);
    writeZone("copied", "zone two");
    ASSERT_TRUE(eventually([&] { return zone.count() >= 1; }));
}

TEST(SystemWatch, WithoutBusesNothingFails)
{
    const auto none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "nobus");
    LinuxSystemWatch watch(none, QStringLiteral("/nonexistent/localtime"));
    EXPECT_FALSE(watch.isBusWatched());
    EXPECT_TRUE(watch.isClockWatched());
}

TEST(ClockWatch, WithoutFileDescriptorsItStaysQuiet)
{
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit none = saved;
    none.rlim_cur = 0;  // every new descriptor fails with EMFILE
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    auto watch = std::make_unique<ClockWatch>();
    const bool active = watch->isActive();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_FALSE(active);
    QSignalSpy changed(watch.get(), &ClockWatch::clockChanged);
    test::settle();
    EXPECT_EQ(changed.count(), 0);
}

TEST(ClockWatch, SettingTheClockIsReported)
{
    // Setting the system clock, even to the time it already shows, needs
    // CAP_SYS_TIME and touches the whole machine: only on request.
    if (qEnvironmentVariable("LUMORA_TEST_SET_CLOCK") != QLatin1String("1")) {
        GTEST_SKIP() << "sets the system clock: run with LUMORA_TEST_SET_CLOCK=1 as root";
    }
    ClockWatch watch;
    ASSERT_TRUE(watch.isActive());
    QSignalSpy changed(&watch, &ClockWatch::clockChanged);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    ASSERT_EQ(clock_settime(CLOCK_REALTIME, &now), 0) << "needs CAP_SYS_TIME";
    ASSERT_TRUE(eventually([&] { return changed.count() == 1; }));
    // Armed again: a second setting is reported too.
    clock_gettime(CLOCK_REALTIME, &now);
    ASSERT_EQ(clock_settime(CLOCK_REALTIME, &now), 0);
    ASSERT_TRUE(eventually([&] { return changed.count() == 2; }));
}

}  // namespace
}  // namespace lumora
