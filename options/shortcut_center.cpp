/*
 * Keeps the last choice in wanted_ and what is really registered in current_: a refusal or a loss
 * leaves only current_ empty, and retry() goes by the difference.
 */
#include "options/shortcut_center.h"

#include "platform/hot_key.h"

#include <QPointer>

namespace lumora {

KeyCombination keyCombination(Shortcut shortcut)
{
    const uint8_t modifiers = withShiftSuper(shortcut)
                                  ? KeyCombination::Control | KeyCombination::Shift | KeyCombination::Super
                                  : KeyCombination::Control | KeyCombination::Alt;
    return KeyCombination::letter(letter(shortcut), modifiers);
}

ShortcutCenter::ShortcutCenter(HotKey& hotKey, QObject* parent) : QObject(parent), hotKey_(hotKey)
{
    hotKey_.setLost([self = QPointer(this)] {
        if (!self || !self->current_) return;
        // Cleared before the signal, so a slot that calls configure() with the same shortcut
        // registers it afresh instead of returning early as unchanged.
        self->current_.reset();
        emit self->lost();
    });
    hotKey_.setConfirmed([self = QPointer(this)](const QString& trigger) {
        if (self) emit self->confirmed(trigger);
    });
}

ShortcutCenter::~ShortcutCenter()
{
    tearDown();
    // The hot key outlives this object, so it must not keep callbacks made for it.
    hotKey_.setLost(nullptr);
    hotKey_.setConfirmed(nullptr);
}

bool ShortcutCenter::configure(std::optional<Shortcut> shortcut)
{
    // Noted before anything can fail, so retry() still knows a choice that was refused.
    wanted_ = shortcut;
    if (shortcut == current_) return true;
    release();
    if (!shortcut) return true;
    const bool registered = hotKey_.registerKey(keyCombination(*shortcut), [self = QPointer(this)] {
        if (self && self->play) self->play();
    });
    if (!registered) return false;
    current_ = shortcut;
    return true;
}

bool ShortcutCenter::retry()
{
    // Also true after tearDown(), when both are empty.
    if (current_ == wanted_) return true;
    if (hotKey_.desktopBinds()) return false;
    return configure(wanted_);
}

bool ShortcutCenter::desktopBinds() const
{
    return hotKey_.desktopBinds();
}

void ShortcutCenter::tearDown()
{
    wanted_.reset();
    release();
}

void ShortcutCenter::release()
{
    if (!current_) return;
    hotKey_.unregisterKey();
    current_.reset();
}

}  // namespace lumora
