#pragma once

#include "platform/hot_key.h"

#include <xcb/xcb.h>

#include <QObject>
#include <QVector>

#include <memory>

namespace lumora {

class X11Connection;

// Modifier masks of this server's keyboard: Alt, Super and NumLock live on
// whichever ModN the keyboard map puts them.
struct X11Modifiers {
    uint16_t alt = XCB_MOD_MASK_1;
    uint16_t super = XCB_MOD_MASK_4;
    uint16_t numLock = XCB_MOD_MASK_2;

    static X11Modifiers query(xcb_connection_t* connection);
    uint16_t mask(uint8_t modifiers) const;
};

// xcb_grab_key on the root window of our own connection, for the key with
// its modifiers and again with NumLock, CapsLock and both.
class X11HotKey final : public QObject, public HotKey {
    Q_OBJECT
public:
    explicit X11HotKey(std::shared_ptr<X11Connection> x11, QObject* parent = nullptr);
    ~X11HotKey() override;

    bool registerKey(const KeyCombination& key, std::function<void()> pressed) override;
    void unregisterKey() override;
    std::optional<KeyCombination> registered() const override { return key_; }
    void setLost(std::function<void()> lost) override { lost_ = std::move(lost); }

private:
    struct Grab {
        xcb_keycode_t keycode;
        uint16_t modifiers;
    };

    void handle(const xcb_generic_event_t* event);
    void ungrab(const QVector<Grab>& grabs);

    std::shared_ptr<X11Connection> x11_;
    std::optional<KeyCombination> key_;
    std::function<void()> pressed_;
    std::function<void()> lost_;
    QVector<Grab> grabs_;
    bool down_ = false;
    xcb_timestamp_t releasedAt_ = 0;  // of the last release, to spot auto-repeat
};

}  // namespace lumora
