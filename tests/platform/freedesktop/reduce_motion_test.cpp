// Reduce motion against a desktop portal played by a test object on a
// private bus, in its own thread as a separate program would be.

#include "tests/platform/desktop_fixture.h"

#include "platform/freedesktop/dbus_reduce_motion.h"
#include "platform/null_services.h"

#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QSignalSpy>

#include <map>

namespace lumora {
namespace {

using test::eventually;

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");

using Settings = std::map<std::pair<QString, QString>, QVariant>;

// org.freedesktop.portal.Settings: ReadOne (version 2) and Read, which
// wraps its answer in one more variant.
class FakePortal final : public QDBusVirtualObject {
public:
    FakePortal(Settings settings, bool hasReadOne) : settings_(std::move(settings)), hasReadOne_(hasReadOne) {}

    QString introspect(const QString&) const override { return {}; }

    // Runs in the portal's thread. False means the call was not for this object's interface or its
    // two methods; an unknown setting is handled too, with an error reply.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != kSettings) return false;
        const bool readOne = message.member() == QLatin1String("ReadOne");
        if (!readOne && message.member() != QLatin1String("Read")) return false;
        // Plays an older portal: the reader gets an error for ReadOne and has to try Read instead.
        if (readOne && !hasReadOne_) {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, "no ReadOne here"));
            return true;
        }
        const auto args = message.arguments();
        QMutexLocker lock(&mutex_);
        // A missing argument gives an empty string here, so a malformed call ends in the NotFound
        // reply.
        const auto found = settings_.find({args.value(0).toString(), args.value(1).toString()});
        if (found == settings_.end()) {
            connection.send(message.createErrorReply("org.freedesktop.portal.Error.NotFound", "no such setting"));
            return true;
        }
        // For a stored 1u, ReadOne answers variant(1u) and Read answers variant(variant(1u)), so a
        // reader has to unwrap once more after Read.
        QVariant answer = QVariant::fromValue(QDBusVariant(found->second));
        if (!readOne) answer = QVariant::fromValue(QDBusVariant(answer));
        connection.send(message.createReply(answer));
        return true;
    }

private:
    QMutex mutex_;
    Settings settings_;
    bool hasReadOne_;
};

// A session bus of our own with the portal on it.
class PortalBus {
public:
    PortalBus(Settings settings, bool hasReadOne = true)
        : portal_(std::make_unique<FakePortal>(std::move(settings), hasReadOne))
    {
        service_ = bus_.connect("portal");
        // The portal answers from its own thread: our reads block the main one.
        thread_.start();
        // Moved before it is registered, so that no call can arrive while the object still belongs
        // to the main thread. That thread would be blocked in its own read and could not answer.
        portal_->moveToThread(&thread_);
        EXPECT_TRUE(service_.registerVirtualObject(kPath, portal_.get()));
        EXPECT_TRUE(service_.registerService(kPortal));
    }

    ~PortalBus()
    {
        // The order matters: first no new calls, then the thread's loop ends, then it is waited
        // for. After that the members can go, as a QThread must not be destroyed while it runs and
        // the portal must not be in use.
        service_.unregisterObject(kPath);
        thread_.quit();
        thread_.wait();
    }

    QDBusConnection client() { return bus_.connect("client"); }

    // Sends the signal only. The portal's stored settings stay as they were, so a Read afterwards
    // would still give the old value.
    void announce(const QString& space, const QString& key, const QVariant& value)
    {
        auto signal = QDBusMessage::createSignal(kPath, kSettings, "SettingChanged");
        // The value travels as a D-Bus variant, as in the replies; without the wrapper it would be
        // sent as a bare number or boolean.
        signal << space << key << QVariant::fromValue(QDBusVariant(value));
        service_.send(signal);
    }

private:
    test::PrivateBus bus_;
    QThread thread_;
    std::unique_ptr<FakePortal> portal_;
    QDBusConnection service_{QString()};
};

// The three sources in order of precedence. Each has its own type and sense: here an unsigned 1
// asks for less motion, for GNOME it is the boolean false, and for KDE a factor of 0.0.
const std::pair<QString, QString> kReducedMotion{"org.freedesktop.appearance", "reduced-motion"};
const std::pair<QString, QString> kGnome{"org.gnome.desktop.interface", "enable-animations"};
const std::pair<QString, QString> kKde{"org.kde.kdeglobals.KDE", "AnimationDurationFactor"};

struct SourceCase {
    const char* name;
    Settings settings;
    bool hasReadOne;
    const char* override;  // LUMORA_REDUCE_MOTION, or null
    bool reduced;
};

void PrintTo(const SourceCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReduceMotionSourceTest : public ::testing::TestWithParam<SourceCase> {};

TEST_P(ReduceMotionSourceTest, FirstSourceThatAnswersWins)
{
    const auto& c = GetParam();
    // The variable is settled before the DBusReduceMotion is made, and cleared in the other case
    // so that a value from the caller's environment cannot decide the result.
    if (c.override) {
        qputenv("LUMORA_REDUCE_MOTION", c.override);
    } else {
        qunsetenv("LUMORA_REDUCE_MOTION");
    }
    PortalBus portal(c.settings, c.hasReadOne);
    DBusReduceMotion motion(portal.client());
    EXPECT_EQ(motion.isEnabled(), c.reduced);
    // The environment belongs to the whole process, so the override must not leak into later
    // tests. A failed EXPECT does not return early, so this line is still reached.
    qunsetenv("LUMORA_REDUCE_MOTION");
}

// A source is passed over only when it gives no usable answer. In PortalNoPreferenceBeatsGnome the
// portal's 0 is an answer, so GNOME's false is not consulted. In WrongTypeIsSilence GNOME holds a
// string instead of a boolean, so KDE's 0.0 decides and motion is reduced. An override of "0" or
// "1" comes before them all, while "yes" counts as none.
INSTANTIATE_TEST_SUITE_P(
    Sources, ReduceMotionSourceTest,
    ::testing::Values(
        SourceCase{"PortalReduce", {{kReducedMotion, 1u}}, true, nullptr, true},
        SourceCase{"PortalNoPreferenceBeatsGnome", {{kReducedMotion, 0u}, {kGnome, false}}, true, nullptr, false},
        SourceCase{"GnomeAnimationsOff", {{kGnome, false}}, true, nullptr, true},
        SourceCase{"GnomeAnimationsOn", {{kGnome, true}}, true, nullptr, false},
        SourceCase{"KdeFactorZero", {{kKde, 0.0}}, true, nullptr, true},
        SourceCase{"KdeFactorOne", {{kKde, 1.0}}, true, nullptr, false},
        SourceCase{"GnomeBeatsKde", {{kGnome, true}, {kKde, 0.0}}, true, nullptr, false},
        SourceCase{"WrongTypeIsSilence", {{kGnome, QString("no")}, {kKde, 0.0}}, true, nullptr, true},
        SourceCase{"NothingSet", {}, true, nullptr, false},
        SourceCase{"PortalWithoutReadOne", {{kReducedMotion, 1u}}, false, nullptr, true},
        SourceCase{"OverrideOff", {{kReducedMotion, 1u}}, true, "0", false},
        SourceCase{"OverrideOn", {}, true, "1", true},
        SourceCase{"OverrideGarbageIgnored", {{kReducedMotion, 1u}}, true, "yes", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReduceMotion, FollowsSettingChangedOnlyWhenTheAnswerChanges)
{
    qunsetenv("LUMORA_REDUCE_MOTION");
    PortalBus portal({{kGnome, true}});
    DBusReduceMotion motion(portal.client());
    ASSERT_FALSE(motion.isEnabled());
    QSignalSpy changed(&motion, &ReduceMotion::changed);

    portal.announce("org.freedesktop.appearance", "color-scheme", 1u);  // not ours
    // Until now GNOME's true gave the answer; the portal's 1 takes precedence and turns it from
    // false to true.
    portal.announce(kReducedMotion.first, kReducedMotion.second, 1u);
    ASSERT_TRUE(eventually([&] { return changed.count() == 1; }));
    // The first argument of the first signal is the new state.
    EXPECT_TRUE(changed.at(0).at(0).toBool());
    EXPECT_TRUE(motion.isEnabled());

    // GNOME turning animations off changes nothing while the portal answers.
    portal.announce(kGnome.first, kGnome.second, false);
    // Back to false, although GNOME has just announced its animations off: the portal's 0 is still
    // an answer. Had the GNOME message been reported as well, the count would pass 2.
    portal.announce(kReducedMotion.first, kReducedMotion.second, 0u);
    ASSERT_TRUE(eventually([&] { return changed.count() == 2; }));
    EXPECT_FALSE(changed.at(1).at(0).toBool());
    test::settle();
    EXPECT_EQ(changed.count(), 2);
}

// At login the portal may still be starting when Lumora reads it.
TEST(ReduceMotion, APortalThatAppearsLaterIsRead)
{
    qunsetenv("LUMORA_REDUCE_MOTION");
    test::PrivateBus bus;
    DBusReduceMotion motion(bus.connect("client"));
    // Nobody owns the portal's name yet, so the first read finds nothing and the answer is off.
    ASSERT_FALSE(motion.isEnabled());
    QSignalSpy changed(&motion, &ReduceMotion::changed);

    FakePortal portal({{kReducedMotion, 1u}}, true);
    QThread thread;
    thread.start();
    portal.moveToThread(&thread);
    QDBusConnection service = bus.connect("portal");
    ASSERT_TRUE(service.registerVirtualObject(kPath, &portal));
    // From here on the portal can be found. No SettingChanged is sent in this test, so the change
    // awaited below can only come from the watcher noticing the name and reading again.
    ASSERT_TRUE(service.registerService(kPortal));
    EXPECT_TRUE(eventually([&] { return changed.count() == 1; }));
    EXPECT_TRUE(motion.isEnabled());
    service.unregisterObject(kPath);
    // The thread was declared after the portal and so is destroyed first; it has to be finished by
    // then.
    thread.quit();
    thread.wait();
}

TEST(ReduceMotion, OverrideIgnoresChanges)
{
    qputenv("LUMORA_REDUCE_MOTION", "1");
    PortalBus portal({});
    DBusReduceMotion motion(portal.client());
    QSignalSpy changed(&motion, &ReduceMotion::changed);
    // The opposite of the override, so following the portal would show up as a changed answer.
    portal.announce(kReducedMotion.first, kReducedMotion.second, 0u);
    test::settle();
    EXPECT_TRUE(motion.isEnabled());
    EXPECT_EQ(changed.count(), 0);
    qunsetenv("LUMORA_REDUCE_MOTION");
}

TEST(ReduceMotion, NoBusOrNoPortalMeansOff)
{
    qunsetenv("LUMORA_REDUCE_MOTION");
    const auto none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "nobus");
    // Makes sure the first check really covers a dead connection; the last one covers a working
    // bus on which the portal's name has no owner.
    ASSERT_FALSE(none.isConnected());
    EXPECT_FALSE(DBusReduceMotion(none).isEnabled());
    EXPECT_FALSE(NullReduceMotion().isEnabled());

    test::PrivateBus empty;  // a bus where no portal runs
    EXPECT_FALSE(DBusReduceMotion(empty.connect("client")).isEnabled());
}

}  // namespace
}  // namespace lumora
