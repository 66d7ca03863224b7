// The global shortcut on the test desktop's X server: real grabs, real key
// presses through xdotool, and another X client as the rival program.

#include "options/shortcut_center.h"
#include "platform/x11/x11_hot_key.h"
#include "tests/support/session.h"
#include "tests/platform/swapped_keys.h"
#include "tests/platform/x_client.h"

#include <xcb/xcb_keysyms.h>

#include <QSignalSpy>

namespace lumora {
namespace {

using test::eventually;

// The real hot key, with its registrations counted.
class CountingHotKey final : public HotKey {
public:
    // Keeps a reference and forwards each call to it, so `real` has to outlive this object.
    explicit CountingHotKey(HotKey& real) : real_(real) {}
    bool registerKey(const KeyCombination& key, std::function<void()> pressed) override
    {
        // Counted before the outcome is known, so a refused registration counts too.
        ++registrations;
        return real_.registerKey(key, std::move(pressed));
    }
    void unregisterKey() override { real_.unregisterKey(); }
    std::optional<KeyCombination> registered() const override { return real_.registered(); }
    void setLost(std::function<void()> lost) override { real_.setLost(std::move(lost)); }

    int registrations = 0;

private:
    HotKey& real_;
};

class ShortcutCenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LUMORA_REQUIRE_DESKTOP();
        hotKey_ = std::make_unique<CountingHotKey>(test::Session::platform().hotKey());
        center_ = std::make_unique<ShortcutCenter>(*hotKey_);
        center_->play = [this] { ++plays_; };
        // Which modifier bit stands for Alt depends on the server's keyboard map, so the mask is
        // queried and not written as a constant.
        ctrlAlt_ = X11Modifiers::query(rival_.get()).mask(KeyCombination::Control | KeyCombination::Alt);
    }

    xcb_keycode_t keycode(xcb_keysym_t keysym) { return test::keycodeOf(rival_.get(), keysym); }

    // Whether another program could take Ctrl+Alt+`keysym` now.
    bool freeForOthers(xcb_keysym_t keysym)
    {
        // Tries a real grab: X lets one client at a time hold a key with given modifiers, so
        // success means that no other client has it. The grab is released at once, or the rival
        // would block the center in later steps.
        const xcb_keycode_t code = keycode(keysym);
        if (!rival_.grab(code, ctrlAlt_)) return false;
        rival_.ungrab(code, ctrlAlt_);
        return true;
    }

    // Presses `keys` and reports the plays it caused once things settled;
    // waits for the play when one is `expected`.
    int playsAfter(const char* keys, bool expected)
    {
        const int before = plays_;
        EXPECT_TRUE(test::key(keys));
        // The wait ends at the first play. Settling afterwards gives a surplus one time to arrive,
        // so a press that played twice comes back as 2.
        if (expected) eventually([&] { return plays_ > before; });
        test::settle();
        return plays_ - before;
    }

    test::XClient rival_;  // another program on the same desktop
    std::unique_ptr<CountingHotKey> hotKey_;
    // Declared after hotKey_ and so destroyed before it, while the hot key it was given still
    // exists.
    std::unique_ptr<ShortcutCenter> center_;
    uint16_t ctrlAlt_ = 0;
    int plays_ = 0;
};

// Keysyms of Latin letters equal their character codes, so these are the lower-case r, l and t.
constexpr xcb_keysym_t kR = 0x72, kL = 0x6c, kT = 0x74;

TEST_F(ShortcutCenterTest, EachPressPlaysOnce)
{
    ASSERT_TRUE(center_->configure(Shortcut::rain));
    EXPECT_EQ(center_->current(), Shortcut::rain);
    EXPECT_FALSE(freeForOthers(kR));
    EXPECT_EQ(playsAfter("ctrl+alt+r", true), 1);
    EXPECT_EQ(playsAfter("ctrl+alt+r", true), 1);
    EXPECT_EQ(playsAfter("ctrl+alt+l", false), 0);
}

TEST_F(ShortcutCenterTest, ChangingReleasesTheOldKeyFirst)
{
    ASSERT_TRUE(center_->configure(Shortcut::rain));
    ASSERT_TRUE(center_->configure(Shortcut::luck));
    EXPECT_EQ(center_->current(), Shortcut::luck);
    EXPECT_TRUE(freeForOthers(kR));
    EXPECT_EQ(playsAfter("ctrl+alt+r", false), 0);
    EXPECT_EQ(playsAfter("ctrl+alt+l", true), 1);
}

TEST_F(ShortcutCenterTest, TheSameShortcutAgainTouchesNothing)
{
    ASSERT_TRUE(center_->configure(Shortcut::rain));
    EXPECT_TRUE(center_->configure(Shortcut::rain));
    // Neither the repeated rain nor the two calls that turn the shortcut off may register
    // anything, so the count stays at 1 to the end.
    EXPECT_EQ(hotKey_->registrations, 1);
    EXPECT_TRUE(center_->configure(std::nullopt));
    EXPECT_TRUE(center_->configure(std::nullopt));
    EXPECT_EQ(hotKey_->registrations, 1);
}

TEST_F(ShortcutCenterTest, OffReleasesEverything)
{
    ASSERT_TRUE(center_->configure(Shortcut::rain));
    EXPECT_TRUE(center_->configure(std::nullopt));
    EXPECT_EQ(center_->current(), std::nullopt);
    EXPECT_TRUE(freeForOthers(kR));
    EXPECT_EQ(playsAfter("ctrl+alt+r", false), 0);
}

TEST_F(ShortcutCenterTest, ACombinationHeldElsewhereFailsAndIsTriedAgain)
{
    const xcb_keycode_t r = keycode(kR);
    ASSERT_TRUE(rival_.grab(r, ctrlAlt_));
    ASSERT_TRUE(center_->configure(Shortcut::luck));
    EXPECT_FALSE(center_->configure(Shortcut::rain));
    // A refused change leaves no shortcut at all; the center does not go back to the old one.
    EXPECT_EQ(center_->current(), std::nullopt);
    EXPECT_TRUE(freeForOthers(kL)) << "the old shortcut was not released";

    // Not equal to current (none), so the same choice is tried again.
    rival_.ungrab(r, ctrlAlt_);
    EXPECT_TRUE(center_->configure(Shortcut::rain));
    // One for luck, one for the refused rain and one for the rain that succeeded.
    EXPECT_EQ(hotKey_->registrations, 3);
    EXPECT_EQ(playsAfter("ctrl+alt+r", true), 1);
}

TEST_F(ShortcutCenterTest, TearingDownFreesTheKey)
{
    ASSERT_TRUE(center_->configure(Shortcut::rain));
    center_->tearDown();
    EXPECT_EQ(center_->current(), std::nullopt);
    EXPECT_TRUE(freeForOthers(kR));

    ASSERT_TRUE(center_->configure(Shortcut::luck));
    // Destroying the center without calling tearDown() has to free the key as well.
    center_.reset();
    EXPECT_TRUE(freeForOthers(kL));
}

TEST_F(ShortcutCenterTest, AKeyboardMapThatTakesTheKeyAwayIsReported)
{
    ASSERT_TRUE(center_->configure(Shortcut::rain));
    QSignalSpy lost(center_.get(), &ShortcutCenter::lost);
    // R moves onto T's key, where another program holds Ctrl+Alt.
    const xcb_keycode_t t = keycode(kT);
    // The rival has to hold this key before the swap, so that the center finds it taken when its
    // shortcut moves there.
    ASSERT_TRUE(rival_.grab(t, ctrlAlt_));
    {
        test::SwappedKeys swapped;
        ASSERT_TRUE(swapped.ok());
        ASSERT_TRUE(eventually([&] { return lost.count() > 0; }));
        EXPECT_EQ(center_->current(), std::nullopt);
    }
    rival_.ungrab(t, ctrlAlt_);
    test::settle();
    // Checked after `swapped` is gone and things have settled: the end of the swap must not report
    // a second loss. The shortcut is then set again through configure().
    EXPECT_EQ(lost.count(), 1);
    EXPECT_TRUE(center_->configure(Shortcut::rain));
    EXPECT_EQ(playsAfter("ctrl+alt+r", true), 1);
}

}  // namespace
}  // namespace lumora
