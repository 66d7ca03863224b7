/*
 * Runs global shortcuts against a live X server, from the text they show to the grabs they hold
 * and the callbacks they fire. The fixture sets two clients side by side, the hot key on one
 * connection and a rival on another: the server refuses a key grab that a different client already
 * holds, which makes ownership visible from outside. Presses come from xdotool and call back some
 * time later, so the tests wait with eventually, and settle before checking that nothing more
 * came.
 */
#include "tests/platform/desktop_fixture.h"
#include "tests/platform/swapped_keys.h"
#include "tests/platform/x_client.h"

#include "platform/null_services.h"
#include "platform/platform.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_hot_key.h"

#include <xcb/xcb_keysyms.h>

namespace lumora {
namespace {

using test::eventually;

constexpr uint8_t kCtrlAlt = KeyCombination::Control | KeyCombination::Alt;
constexpr uint8_t kCtrlShiftSuper = KeyCombination::Control | KeyCombination::Shift | KeyCombination::Super;

// One shortcut and the text it must read as. The name ends up in the test's name, so it has to be
// unique and alphanumeric.
struct ComboCase {
    const char* name;
    KeyCombination key;
    const char* text;
};

void PrintTo(const ComboCase& c, std::ostream* os)
{
    *os << c.name;
}

// The five global shortcuts the settings offer, as Linux names them.
const ComboCase kShortcuts[] = {
    {"Rain", KeyCombination::letter('R', kCtrlAlt), "Ctrl+Alt+R"},
    {"Luck", KeyCombination::letter('L', kCtrlAlt), "Ctrl+Alt+L"},
    {"RedPacket", KeyCombination::letter('H', kCtrlAlt), "Ctrl+Alt+H"},
    {"Fortune", KeyCombination::letter('F', kCtrlShiftSuper), "Ctrl+Shift+Super+F"},
    {"NewYear", KeyCombination::letter('N', kCtrlShiftSuper), "Ctrl+Shift+Super+N"},
};

class ShortcutTest : public ::testing::TestWithParam<ComboCase> {};

TEST_P(ShortcutTest, ReadsAsLinuxWritesIt)
{
    EXPECT_EQ(text(GetParam().key).toStdString(), GetParam().text);
}

TEST_P(ShortcutTest, GrabsAndReleasesOnTheServer)
{
    LUMORA_REQUIRE_DESKTOP();
    auto platform = Platform::create();
    auto& hotKey = platform->hotKey();
    ASSERT_TRUE(hotKey.registerKey(GetParam().key, [] {}));
    EXPECT_EQ(hotKey.registered(), GetParam().key);
    hotKey.unregisterKey();
    EXPECT_FALSE(hotKey.registered().has_value());
}

INSTANTIATE_TEST_SUITE_P(Five, ShortcutTest, ::testing::ValuesIn(kShortcuts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeyCombination, LetterIgnoresCase)
{
    EXPECT_EQ(KeyCombination::letter('r', kCtrlAlt), KeyCombination::letter('R', kCtrlAlt));
    // The lower-case keysym is kept: 'R' is 0x52 in Latin-1, and 0x72 is 'r'.
    EXPECT_EQ(KeyCombination::letter('R', kCtrlAlt).keysym, 0x72u);  // XK_r
}

TEST(NullHotKey, RefusesWithoutCrashing)
{
    NullHotKey hotKey;
    EXPECT_FALSE(hotKey.registerKey(kShortcuts[0].key, [] {}));
    EXPECT_FALSE(hotKey.registered().has_value());
    hotKey.unregisterKey();
}

// Toggles a lock key for the length of a scope.
class LockOn {
public:
    // A press flips the lock, so it must be off beforehand for this to turn it on. The pointer is
    // kept, not the text, so the string must outlive the object.
    explicit LockOn(const char* key) : key_(key) { ok_ = test::run("xdotool", {"key", key_}); }
    ~LockOn()
    {
        if (ok_) test::run("xdotool", {"key", key_});
    }
    bool ok() const { return ok_; }

private:
    const char* key_;
    bool ok_;
};

class HotKeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LUMORA_REQUIRE_DESKTOP();
        x11_ = X11Connection::open();
        ASSERT_NE(x11_, nullptr);
        hotKey_ = std::make_unique<X11HotKey>(x11_);
        // The modifier map belongs to the server, not to a client, so masks read over the rival's
        // connection hold for the hot key's grabs too.
        modifiers_ = X11Modifiers::query(rival_.get());
        keycodeR_ = keycode(0x72);
    }

    xcb_keycode_t keycode(xcb_keysym_t keysym) { return test::keycodeOf(rival_.get(), keysym); }

    bool press(const char* keys) { return test::run("xdotool", {"key", keys}); }

    std::shared_ptr<X11Connection> x11_;
    std::unique_ptr<X11HotKey> hotKey_;
    test::XClient rival_;  // another program on the same desktop
    X11Modifiers modifiers_;
    xcb_keycode_t keycodeR_ = 0;
    int presses_ = 0;
};

TEST_F(HotKeyTest, EachPressCallsBackOnce)
{
    ASSERT_TRUE(hotKey_->registerKey(kShortcuts[0].key, [this] { ++presses_; }));
    ASSERT_TRUE(press("ctrl+alt+r"));
    // Waits for at least one, not exactly one, so that a doubled callback fails the count below,
    // once things have settled, and not this wait.
    ASSERT_TRUE(eventually([&] { return presses_ >= 1; }));
    test::settle();
    EXPECT_EQ(presses_, 1);
    ASSERT_TRUE(press("ctrl+alt+r"));
    ASSERT_TRUE(eventually([&] { return presses_ >= 2; }));
    test::settle();
    EXPECT_EQ(presses_, 2);

    // Other combinations of the same key are not ours.
    ASSERT_TRUE(press("ctrl+alt+shift+r"));
    // X fires a key grab on an exact match of modifiers, so Shift added or Control left out is a
    // different combination.
    ASSERT_TRUE(press("alt+r"));
    test::settle();
    EXPECT_EQ(presses_, 2);
}

TEST_F(HotKeyTest, WorksWithNumLockAndCapsLockOn)
{
    // NumLock and CapsLock are modifier bits to X, so a grab on plain Ctrl+Alt does not match
    // while one is on. One registration has to cover four states; the scopes below go through the
    // three with a lock.
    ASSERT_TRUE(hotKey_->registerKey(kShortcuts[0].key, [this] { ++presses_; }));
    {
        LockOn numLock("Num_Lock");
        ASSERT_TRUE(numLock.ok());
        ASSERT_TRUE(press("ctrl+alt+r"));
        ASSERT_TRUE(eventually([&] { return presses_ == 1; })) << "not seen with NumLock on";
        {
            LockOn capsLock("Caps_Lock");
            ASSERT_TRUE(capsLock.ok());
            ASSERT_TRUE(press("ctrl+alt+r"));
            ASSERT_TRUE(eventually([&] { return presses_ == 2; })) << "not seen with NumLock and CapsLock on";
        }
    }
    LockOn capsLock("Caps_Lock");
    ASSERT_TRUE(press("ctrl+alt+r"));
    ASSERT_TRUE(eventually([&] { return presses_ == 3; })) << "not seen with CapsLock on";
}

TEST_F(HotKeyTest, TakenCombinationFailsAndLeavesNoPartialGrab)
{
    const uint16_t base = modifiers_.mask(kCtrlAlt);
    // With Alt on Mod1 (8) and NumLock on Mod2 (16), for example, base is 4 + 8 = 12 and this is
    // 12 + 16 + 2 = 30.
    const uint16_t bothLocks = base | modifiers_.numLock | XCB_MOD_MASK_LOCK;
    // The rival holds only the last variant, so ours fail after the others
    // were already grabbed.
    ASSERT_TRUE(rival_.grab(keycodeR_, bothLocks));

    EXPECT_FALSE(hotKey_->registerKey(kShortcuts[0].key, [this] { ++presses_; }));
    EXPECT_FALSE(hotKey_->registered().has_value());

    // Every variant we grabbed on the way was given back.
    test::XClient checker;
    // The variant with both locks is left out, as the rival still holds it. The casts are needed
    // because | yields int and the list must have one element type.
    for (uint16_t variant : {base, uint16_t(base | modifiers_.numLock), uint16_t(base | XCB_MOD_MASK_LOCK)}) {
        EXPECT_TRUE(checker.grab(keycodeR_, variant)) << "variant " << variant << " still held";
        // The checker stays connected to the end of the test, so a grab it kept would make the
        // registration below fail.
        checker.ungrab(keycodeR_, variant);
    }

    // Once the rival lets go, the same combination registers.
    rival_.ungrab(keycodeR_, bothLocks);
    EXPECT_TRUE(hotKey_->registerKey(kShortcuts[0].key, [this] { ++presses_; }));
}

TEST_F(HotKeyTest, UnregisterAndReplaceFreeTheCombination)
{
    const uint16_t base = modifiers_.mask(kCtrlAlt);
    ASSERT_TRUE(hotKey_->registerKey(kShortcuts[0].key, [this] { ++presses_; }));
    EXPECT_FALSE(rival_.grab(keycodeR_, base)) << "the grab is not exclusive";

    // Replacing Ctrl+Alt+R by Ctrl+Alt+L gives R back.
    ASSERT_TRUE(hotKey_->registerKey(kShortcuts[1].key, [this] { ++presses_; }));
    EXPECT_EQ(hotKey_->registered(), kShortcuts[1].key);
    EXPECT_TRUE(rival_.grab(keycodeR_, base));
    rival_.ungrab(keycodeR_, base);

    const xcb_keycode_t keycodeL = keycode(0x6c);
    EXPECT_FALSE(rival_.grab(keycodeL, base));
    hotKey_->unregisterKey();
    EXPECT_TRUE(rival_.grab(keycodeL, base));
    rival_.ungrab(keycodeL, base);

    // Unregistered: presses no longer call back.
    ASSERT_TRUE(press("ctrl+alt+l"));
    test::settle();
    EXPECT_EQ(presses_, 0);
}

TEST_F(HotKeyTest, CallbackMayReplaceTheKey)
{
    ASSERT_TRUE(hotKey_->registerKey(kShortcuts[0].key, [this] {
        ++presses_;
        // Replaces the callback while it is still running, so the call stands last and nothing
        // captured is read after it. The step of 10 tells the callbacks apart: R gives 1, then L
        // gives 11, where the old callback would have given 2.
        hotKey_->registerKey(kShortcuts[1].key, [this] { presses_ += 10; });
    }));
    ASSERT_TRUE(press("ctrl+alt+r"));
    ASSERT_TRUE(eventually([&] { return presses_ == 1; }));
    ASSERT_TRUE(press("ctrl+alt+l"));
    ASSERT_TRUE(eventually([&] { return presses_ == 11; }));
}

}  // namespace
}  // namespace lumora

namespace lumora {
namespace {

TEST(HotKeyMapping, FollowsTheKeyToItsNewPlace)
{
    LUMORA_REQUIRE_DESKTOP();
    auto platform = Platform::create();
    int presses = 0;
    // A grab names a keycode, not a letter, so once R moves to another key the old grab sits on
    // the wrong one and has to be made again.
    ASSERT_TRUE(platform->hotKey().registerKey(KeyCombination::letter('R', kCtrlAlt), [&] { ++presses; }));
    {
        test::SwappedKeys swapped;
        ASSERT_TRUE(swapped.ok());
        test::settle();  // the mapping notification arrives and the key is grabbed anew
        ASSERT_TRUE(test::run("xdotool", {"key", "ctrl+alt+r"}));
        ASSERT_TRUE(eventually([&] { return presses == 1; })) << "R on its new key was not seen";
    }
    test::settle();
    ASSERT_TRUE(test::run("xdotool", {"key", "ctrl+alt+r"}));
    ASSERT_TRUE(eventually([&] { return presses == 2; })) << "R back on its old key was not seen";
}

TEST(HotKeyMapping, ReportsAGrabLostToANewMap)
{
    LUMORA_REQUIRE_DESKTOP();
    auto x11 = X11Connection::open();
    ASSERT_NE(x11, nullptr);
    X11HotKey hotKey(x11);
    int lost = 0;
    hotKey.setLost([&] { ++lost; });
    ASSERT_TRUE(hotKey.registerKey(KeyCombination::letter('R', kCtrlAlt), [] {}));

    // Another program holds Ctrl+Alt on the key that R is about to move to.
    test::XClient rival;
    const xcb_keycode_t keycodeT = test::keycodeOf(rival.get(), 0x74);  // XK_t
    // 0 would mean that no key types T, and as a keycode in a grab it stands for any key, so the
    // rival would ask for the whole keyboard.
    ASSERT_NE(keycodeT, 0);
    const uint16_t ctrlAlt = X11Modifiers::query(rival.get()).mask(kCtrlAlt);
    ASSERT_TRUE(rival.grab(keycodeT, ctrlAlt));
    {
        test::SwappedKeys swapped;
        ASSERT_TRUE(swapped.ok());
        ASSERT_TRUE(eventually([&] { return lost > 0; })) << "the failed grab was not reported";
        EXPECT_FALSE(hotKey.registered().has_value());
    }
    rival.ungrab(keycodeT, ctrlAlt);
    test::settle();
    // The map changed back while nothing was registered, and that second change must not count as
    // another loss.
    EXPECT_EQ(lost, 1) << "reported once, and not again for a key no longer registered";

    // A successful re-grab is no loss.
    ASSERT_TRUE(hotKey.registerKey(KeyCombination::letter('R', kCtrlAlt), [] {}));
    {
        test::SwappedKeys swapped;
        ASSERT_TRUE(swapped.ok());
        test::settle();
    }
    test::settle();
    EXPECT_EQ(lost, 1);
    EXPECT_TRUE(hotKey.registered().has_value());
}

}  // namespace
}  // namespace lumora
