#pragma once

#include "options/shortcut.h"
#include "platform/key_combination.h"

#include <QObject>

#include <functional>
#include <optional>

namespace lumora {

class HotKey;

// Control+Option becomes Ctrl+Alt, Control+Shift+Command Ctrl+Shift+Super.
KeyCombination keyCombination(Shortcut shortcut);

// Keeps the chosen global shortcut registered with the desktop's hot-key
// service and calls `play` when it is pressed. At most one registration.
class ShortcutCenter : public QObject {
    Q_OBJECT
public:
    // `hotKey` outlives this; the centre is its only user.
    explicit ShortcutCenter(HotKey& hotKey, QObject* parent = nullptr);
    ~ShortcutCenter() override;

    // Makes `shortcut` the registered one (none: nothing registered). The
    // same as now: true without touching the system. Otherwise the old grab
    // goes first; false when the new one is refused (typically held by
    // another program), and then nothing is registered.
    bool configure(std::optional<Shortcut> shortcut);
    // Drops the registration and forgets the current shortcut.
    void tearDown();
    std::optional<Shortcut> current() const { return current_; }
    // Tries the last choice again when it is not registered (another program
    // held it, or a keyboard map took it away); true when it is registered
    // now. Never where the desktop binds the key: that would open its dialog
    // again and again.
    bool retry();
    // Whether the desktop binds the key in a dialog of its own (confirmed()
    // then says what it bound).
    bool desktopBinds() const;

    std::function<void()> play;  // on every press, main thread

signals:
    // The keyboard map changed and the grab could not be made again: nothing
    // is registered now and current() is none.
    void lost();
    // The desktop's words for the key it bound for the choice ("Ctrl+Alt+R").
    void confirmed(const QString& trigger);

private:
    void release();

    HotKey& hotKey_;
    std::optional<Shortcut> current_;
    std::optional<Shortcut> wanted_;  // the last choice, registered or not
};

}  // namespace lumora
