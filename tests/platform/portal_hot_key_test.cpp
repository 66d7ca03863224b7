// The global shortcut through the desktop portal, against a stand-in portal
// on a private bus that answers as the documented interface does.

#include "desktop_fixture.h"
#include "test_shortcut_portal.h"

#include "platform/freedesktop/portal_hot_key.h"

namespace lumora {
namespace {

using test::eventually;

class PortalHotKeyTest : public ::testing::Test {
protected:
    // Runs before each test, on a new fixture object, so every test starts with its own bus and
    // portal and with zeroed counters. The portal gets a connection apart from the client's, so
    // their messages cross the bus as those of two programs would.
    void SetUp() override
    {
        ASSERT_FALSE(bus_.address().isEmpty());
        ASSERT_TRUE(portal_.serve(bus_.connect("portal")));
        client_ = bus_.connect("lumora");
        hotKey_ = std::make_unique<PortalHotKey>(client_);
        hotKey_->setLost([this] { ++lost_; });
        hotKey_->setConfirmed([this](const QString& words) { confirmed_ << words; });
    }

    // True says only that the request was taken up. The portal's answer comes later, through
    // confirmed_ or lost_, which is why a bind whose dialog is cancelled still returns true here.
    bool bind(const KeyCombination& key)
    {
        return hotKey_->registerKey(key, [this] { ++presses_; });
    }

    // Members are destroyed in reverse order: the hot key goes while the portal still answers, and
    // the portal unregisters while the bus still runs.
    test::PrivateBus bus_;
    test::ShortcutPortal portal_;
    QDBusConnection client_{QString()};
    std::unique_ptr<PortalHotKey> hotKey_;
    int presses_ = 0;
    int lost_ = 0;
    QStringList confirmed_;
};

TEST_F(PortalHotKeyTest, OfferedFromVersionOne)
{
    EXPECT_TRUE(PortalHotKey::offered(client_));
    portal_.setVersion(0);  // an older portal: no such interface
    EXPECT_FALSE(PortalHotKey::offered(client_));
    // A connection that was never opened counts as having no portal.
    EXPECT_FALSE(PortalHotKey::offered(QDBusConnection(QString())));
}

TEST_F(PortalHotKeyTest, TriggersAreWrittenInThePortalsFormat)
{
    // The letter goes in as upper case 'R' and comes out as lower case "r"; Super, below, is
    // written LOGO.
    EXPECT_EQ(PortalHotKey::trigger(KeyCombination::letter('R', KeyCombination::Control | KeyCombination::Alt)),
              "CTRL+ALT+r");
    EXPECT_EQ(PortalHotKey::trigger(KeyCombination::letter(
                  'F', KeyCombination::Control | KeyCombination::Shift | KeyCombination::Super)),
              "CTRL+SHIFT+LOGO+f");
}

TEST_F(PortalHotKeyTest, BindsTheChosenTriggerAndFollowsPresses)
{
    portal_.setAnswer(0, "Super+R");  // the user chose another key in the dialog
    ASSERT_TRUE(bind(KeyCombination::letter('R', KeyCombination::Control | KeyCombination::Alt)));
    ASSERT_TRUE(eventually([&] { return !confirmed_.isEmpty(); }));
    EXPECT_EQ(confirmed_, QStringList{"Super+R"});
    const QList<test::ShortcutPortal::Bind> binds = portal_.binds();
    ASSERT_EQ(binds.size(), 1);
    ASSERT_EQ(binds.front().shortcuts.size(), 1);
    const test::PortalShortcutEntry& asked = binds.front().shortcuts.front();
    EXPECT_EQ(asked.id, "rain");
    EXPECT_EQ(asked.properties.value("description").toString(), "Start red envelope rain");
    EXPECT_EQ(asked.properties.value("preferred_trigger").toString(), "CTRL+ALT+r");

    const QString session = binds.front().session;
    // Each foreign press, here by its id and below by its session, is sent ahead of a real one.
    // One sender's messages arrive in order, so the foreign press has been delivered by the time
    // the real one counts, and the final check for 2 would expose it.
    portal_.press(session, "other");
    portal_.press(session);
    ASSERT_TRUE(eventually([&] { return presses_ == 1; }));
    portal_.press("/org/freedesktop/portal/desktop/session/someone/else");
    portal_.press(session);
    ASSERT_TRUE(eventually([&] { return presses_ == 2; }));
    test::settle();
    EXPECT_EQ(presses_, 2);

    // Off closes the session: presses no longer count.
    hotKey_->unregisterKey();
    ASSERT_TRUE(eventually([&] { return portal_.closed().contains(session); }));
    // Unregistering confirms an empty text, and lost_ stays 0 below: letting go on request is not
    // a loss.
    EXPECT_EQ(confirmed_, (QStringList{"Super+R", ""})) << "the bound key is no longer named";
    portal_.press(session);
    test::settle();
    EXPECT_EQ(presses_, 2);
    EXPECT_EQ(lost_, 0);
}

TEST_F(PortalHotKeyTest, ACancelledDialogLeavesNothingBound)
{
    portal_.setAnswer(1, QString());
    ASSERT_TRUE(bind(KeyCombination::letter('L', KeyCombination::Control | KeyCombination::Alt)));
    // Response 1 reaches the client as a loss, with no confirmation before it.
    ASSERT_TRUE(eventually([&] { return lost_ == 1; }));
    EXPECT_EQ(hotKey_->registered(), std::nullopt);
    EXPECT_TRUE(confirmed_.isEmpty());
    // A new choice asks again, with its own trigger.
    portal_.setAnswer(0, "Ctrl+Alt+H");
    ASSERT_TRUE(bind(KeyCombination::letter('H', KeyCombination::Control | KeyCombination::Alt)));
    ASSERT_TRUE(eventually([&] { return confirmed_ == QStringList{"Ctrl+Alt+H"}; }));
    // The portal keeps the cancelled request in its list too, so the new one is at the back.
    EXPECT_EQ(portal_.binds().back().shortcuts.front().properties.value("preferred_trigger").toString(), "CTRL+ALT+h");
}

}  // namespace
}  // namespace lumora
