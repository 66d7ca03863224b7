#pragma once

#include "platform/compositor_watch.h"
#include "platform/displays.h"
#include "platform/full_screen_watch.h"
#include "platform/hot_key.h"
#include "platform/reduce_motion.h"
#include "platform/system_watch.h"
#include "platform/window_helper.h"
#include "platform/workspace_watch.h"

namespace lumora {

// Displays from QScreen alone: the visible frame is availableGeometry, which
// is right with one monitor and ignores panels with several.
class QtDisplays final : public Displays {
public:
    explicit QtDisplays(QObject* parent = nullptr);
    QList<DisplayInfo> list() const override;

private:
    void watch(QScreen* screen);
};

class NullFullScreenWatch final : public FullScreenWatch {
public:
    using FullScreenWatch::FullScreenWatch;
    bool isFullScreen() const override { return false; }
};

class NullWorkspaceWatch final : public WorkspaceWatch {
public:
    using WorkspaceWatch::WorkspaceWatch;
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

class NullSystemWatch final : public SystemWatch {
public:
    using SystemWatch::SystemWatch;
};

class NullHotKey final : public HotKey {
public:
    bool registerKey(const KeyCombination&, std::function<void()>) override { return false; }
    void unregisterKey() override {}
    std::optional<KeyCombination> registered() const override { return std::nullopt; }
    void setLost(std::function<void()>) override {}  // nothing is ever registered to lose
};

class NullWindowHelper final : public WindowHelper {
public:
    void skipTaskbarAndPager(QWindow&) override {}
    void showOnAllDesktops(QWindow&) override {}
    void setInputRegion(QWindow&, const QRegion&) override {}
    void clearInputRegion(QWindow&) override {}
};

// LUMORA_REDUCE_MOTION: "1" true, "0" false, anything else (or unset) none.
std::optional<bool> reduceMotionOverride();

}  // namespace lumora
