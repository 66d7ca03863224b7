#pragma once

#include "platform/key_combination.h"

#include <QString>

#include <functional>
#include <optional>

namespace lumora {

// One global hot key. On X11 the key is grabbed on the root window, also with
// NumLock and CapsLock on; where key grabs are impossible registration fails.
class HotKey {
public:
    virtual ~HotKey() = default;

    // Replaces any registration by `key`; `pressed` runs on the main thread
    // once per press (not per auto-repeat). False when another client holds
    // the combination or the desktop offers no grabs; then nothing stays
    // registered.
    virtual bool registerKey(const KeyCombination& key, std::function<void()> pressed) = 0;
    // Releases the grab; harmless when nothing is registered.
    virtual void unregisterKey() = 0;
    virtual std::optional<KeyCombination> registered() const = 0;
    // `lost` runs when a new keyboard map forced a grab anew and that failed:
    // nothing is registered any more. Kept across registrations.
    virtual void setLost(std::function<void()> lost) = 0;
    // Whether the desktop lets a program grab keys at all. A Wayland
    // compositor does not: the desktop's own keyboard settings bind a
    // command there.
    virtual bool canGrab() const { return true; }
    // Whether the desktop binds the key in a dialog of its own (the shortcut
    // portal): the chosen key is only the trigger it proposes there, and
    // `confirmed` runs with the desktop's words for what it bound.
    virtual bool desktopBinds() const { return false; }
    virtual void setConfirmed(std::function<void(const QString&)>) {}
};

}  // namespace lumora
