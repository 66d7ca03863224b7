/*
 * Platform services for where there is nothing to watch, grab or ask. Each answers with a value
 * fixed at the latest when it is made, and nothing here emits a change signal, so a caller gets
 * the same answer for the object's whole life. Requests are either ignored or refused at once;
 * only activateLaunched passes something on to Qt.
 */
#pragma once

#include "platform/compositor_watch.h"
#include "platform/lock_watch.h"
#include "platform/notifier.h"
#include "platform/full_screen_watch.h"
#include "platform/hot_key.h"
#include "platform/reduce_motion.h"
#include "platform/session_watch.h"
#include "platform/system_watch.h"
#include "platform/tray_watch.h"
#include "platform/window_helper.h"
#include "platform/workspace_watch.h"

namespace lumora {

class NullFullScreenWatch final : public FullScreenWatch {
public:
    using FullScreenWatch::FullScreenWatch;
    bool isFullScreen() const override { return false; }
};

class NullWorkspaceWatch final : public WorkspaceWatch {
public:
    using WorkspaceWatch::WorkspaceWatch;
    // No value rather than a number, so that "unknown" is not mistaken for a real workspace.
    std::optional<int> current() const override { return std::nullopt; }
};

// Without X11 nothing says whether a compositor runs; Wayland compositors
// always composite.
class NullCompositorWatch final : public CompositorWatch {
public:
    explicit NullCompositorWatch(bool present, QObject* parent = nullptr)
        : CompositorWatch(parent), present_(present) {}
    bool isPresent() const override { return present_; }

private:
    bool present_;
};

// The override alone (LUMORA_REDUCE_MOTION=1), else off.
class NullReduceMotion final : public ReduceMotion {
public:
    explicit NullReduceMotion(QObject* parent = nullptr);
    bool isEnabled() const override { return enabled_; }

private:
    bool enabled_;
};

class NullLockWatch final : public LockWatch {
public:
    using LockWatch::LockWatch;
    // Never locked, so this watch gives no reason to take overlays off the screen.
    bool isLocked() const override { return false; }
};

class NullNotifier final : public Notifier {
public:
    void notify(const QString&, const QString&, std::function<void(bool)> shown) override
    {
        // Runs before notify returns, so a caller must be ready for the answer when it calls. The
        // test is needed because `shown` is empty by default, and calling an empty std::function
        // throws.
        if (shown) shown(false);
    }
};

class NullTrayWatch final : public TrayWatch {
public:
    using TrayWatch::TrayWatch;
    bool statusNotifierHost() const override { return false; }
    bool xembedTray() const override { return false; }
};

// A session that never ends by itself.
class NullSessionWatch final : public SessionWatch {
public:
    using SessionWatch::SessionWatch;
};

class NullSystemWatch final : public SystemWatch {
public:
    using SystemWatch::SystemWatch;
};

class NullHotKey final : public HotKey {
public:
    // Drops the callback unused; with nothing registered, unregisterKey has nothing to release.
    bool registerKey(const KeyCombination&, std::function<void()>) override { return false; }
    void unregisterKey() override {}
    std::optional<KeyCombination> registered() const override { return std::nullopt; }
    void setLost(std::function<void()>) override {}  // nothing is ever registered to lose
    // Tells a caller that registration fails for want of grabs, not because another client holds
    // the key.
    bool canGrab() const override { return false; }
};

// Not final, unlike the other classes here: a helper can derive from it and override only what its
// desktop is able to do.
class NullWindowHelper : public WindowHelper {
public:
    void skipTaskbarAndPager(QWindow&) override {}
    void fixInPlace(QWindow&) override {}
    void activate(QWindow&) override {}
    // Nothing to ask: every deactivation counts.
    bool hasInputFocus(QWindow&) override { return false; }
    void focus(QWindow&) override {}
    void prepareLaunched(QWindow&, const LaunchTokens&) override {}
    void activateLaunched(QWindow& window, const LaunchTokens&) override;
    void endLaunch(const LaunchTokens&) override {}
    void stackBelow(QWindow&, QWindow&) override {}
};

// LUMORA_REDUCE_MOTION: "1" true, "0" false, anything else (or unset) none.
std::optional<bool> reduceMotionOverride();

}  // namespace lumora
