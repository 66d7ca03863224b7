// The lock screen and the screen saver: logind and a screen saver played by
// test services on private buses.

#include "tests/platform/desktop_fixture.h"
#include "tests/platform/test_logind.h"

#include "platform/freedesktop/linux_lock_watch.h"
#include "platform/null_services.h"

#include <QSignalSpy>

namespace lumora {
namespace {

using test::eventually;

const QString kSession = "org.freedesktop.login1.Session";
const QString kSaver = "org.freedesktop.ScreenSaver";
const QString kSaverPath = "/org/freedesktop/ScreenSaver";

// A screen saver that says whether it is active.
class TestSaver final : public QDBusVirtualObject {
public:
    // Tests set this before they create a watch; it is what GetActive answers.
    bool active = false;
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // False tells Qt that the call was not handled here.
        if (message.member() != "GetActive") return false;
        QDBusConnection(connection).send(message.createReply(active));
        return true;
    }
};

class LockWatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // PrivateBus reports no error of its own: an empty address is the sign that its daemon did
        // not come up.
        ASSERT_FALSE(system_.address().isEmpty() || session_.address().isEmpty()) << "dbus-daemon did not start";
        // The session is found by process, as when the desktop names none.
        qunsetenv("XDG_SESSION_ID");
        login_ = system_.connect("logind");
        ASSERT_TRUE(logind_.serve(login_));
        saverBus_ = session_.connect("saver");
        // The object goes up before the name, so that whoever sees the name appear can already
        // call it.
        ASSERT_TRUE(saverBus_.registerVirtualObject(kSaverPath, &saver_));
        ASSERT_TRUE(saverBus_.registerService(kSaver));
    }

    std::unique_ptr<LinuxLockWatch> watch()
    {
        // Both connections may share a role, since PrivateBus adds its own address to the
        // connection's name. A second call of watch() in one test gets the same open connections
        // back, as Qt keeps one per name.
        auto watch = std::make_unique<LinuxLockWatch>(system_.connect("watch"), session_.connect("watch"));
        // An EXPECT, because the ASSERT macros cannot be used in a function that returns a value.
        EXPECT_TRUE(eventually([&] { return watch->sessionPath() == test::TestLogind::kSessionPath; }));
        // The answers to the first reads; a limit only ends a hang.
        eventually([&] { return watch->isLocked(); }, 1);
        return watch;
    }

    void sessionSignal(const char* name, const QVariantList& args = {})
    {
        auto signal = QDBusMessage::createSignal(test::TestLogind::kSessionPath, kSession, name);
        signal.setArguments(args);
        login_.send(signal);
    }

    // Only sends the signal. The lockedHint field of logind_ keeps its value, so the watch has to
    // take the new one from the message.
    void lockedHint(bool locked)
    {
        auto signal = QDBusMessage::createSignal(test::TestLogind::kSessionPath, "org.freedesktop.DBus.Properties",
                                                 "PropertiesChanged");
        signal << kSession << QVariantMap{{"LockedHint", locked}} << QStringList{};
        login_.send(signal);
    }

    void saverActive(bool active)
    {
        auto signal = QDBusMessage::createSignal(kSaverPath, kSaver, "ActiveChanged");
        signal << active;
        saverBus_.send(signal);
    }

    // The buses are declared first so that they are destroyed last, after the objects registered
    // on them.
    test::PrivateBus system_;
    test::PrivateBus session_;
    test::TestLogind logind_;
    TestSaver saver_;
    // QDBusConnection has no default constructor; this unconnected one stands in until SetUp
    // assigns the real one.
    QDBusConnection login_{QString()};
    QDBusConnection saverBus_{QString()};
};

TEST_F(LockWatchTest, LockedAtStartFromEitherSource)
{
    EXPECT_FALSE(watch()->isLocked());
    logind_.lockedHint = true;
    EXPECT_TRUE(watch()->isLocked());
    // Cleared again so that the last check can pass through the screen saver alone.
    logind_.lockedHint = false;
    saver_.active = true;
    EXPECT_TRUE(watch()->isLocked());
}

TEST_F(LockWatchTest, FollowsLockUnlockLockedHintAndTheScreenSaver)
{
    auto w = watch();
    ASSERT_FALSE(w->isLocked());
    // Counts changes of the combined answer, not messages received. The expected counts build on
    // each other, so one signal too many would upset the later steps.
    QSignalSpy changed(w.get(), &LockWatch::changed);

    sessionSignal("Lock");
    ASSERT_TRUE(eventually([&] { return changed.count() == 1; }));
    EXPECT_TRUE(w->isLocked());
    // The locker confirms: nothing new.
    lockedHint(true);
    sessionSignal("Unlock");
    ASSERT_TRUE(eventually([&] { return changed.count() == 2; }));
    EXPECT_FALSE(w->isLocked());

    lockedHint(true);
    ASSERT_TRUE(eventually([&] { return changed.count() == 3; }));
    EXPECT_TRUE(w->isLocked());
    lockedHint(false);
    ASSERT_TRUE(eventually([&] { return changed.count() == 4; }));

    // The screen saver counts on its own, whatever the session says.
    saverActive(true);
    ASSERT_TRUE(eventually([&] { return changed.count() == 5; }));
    EXPECT_TRUE(w->isLocked());
    // The session locks and unlocks while the saver is active, and the answer must stay locked
    // throughout. The count of 6 further down also shows that neither hint was reported: it was 5
    // before them, and only the saver's end may add one.
    lockedHint(true);
    lockedHint(false);
    test::settle();
    EXPECT_TRUE(w->isLocked());
    saverActive(false);
    ASSERT_TRUE(eventually([&] { return changed.count() == 6; }));
    EXPECT_FALSE(w->isLocked());

    // Another program's Lock on its own object is not ours.
    auto other = QDBusMessage::createSignal("/org/freedesktop/login1/session/_32", kSession, "Lock");
    // Sent on the same connection with the same interface and member, so the object path is all
    // that tells it from our session's Lock.
    login_.send(other);
    // There is nothing to wait for when no change is expected, so the event loop just gets time to
    // deliver a wrong one.
    test::settle();
    EXPECT_EQ(changed.count(), 6);
}

TEST(LockWatch, WithoutBusesItIsNeverLocked)
{
    // No socket exists at this path, so the connection never opens.
    const auto none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "nobus-lock");
    LinuxLockWatch watch(none, none);
    test::settle(100);
    EXPECT_FALSE(watch.isLocked());
    EXPECT_FALSE(NullLockWatch().isLocked());
}

}  // namespace
}  // namespace lumora
