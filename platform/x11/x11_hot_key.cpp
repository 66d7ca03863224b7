/*
 * Registers one global key by grabbing it on the root window and calls back once per physical
 * press. registerKey() finds the keycodes and modifier masks in the present keyboard map, grabs
 * every combination of them, and keeps the registration only if all grabs succeed. handle()
 * filters the key events, drops auto-repeat, and registers anew when the keyboard map changes. At
 * most one registration exists at a time, held in key_, pressed_ and grabs_.
 */
#include "platform/x11/x11_hot_key.h"

#include "platform/x11/xcb_reply.h"

#include "platform/x11/x11_connection.h"

#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace lumora {

namespace {

// X keysyms of the modifier keys we look for in the modifier map.
constexpr xcb_keysym_t kAltL = 0xffe9, kAltR = 0xffea, kMetaL = 0xffe7, kMetaR = 0xffe8;
constexpr xcb_keysym_t kSuperL = 0xffeb, kSuperR = 0xffec, kNumLock = 0xff7f;

void sync(xcb_connection_t* c)
{
    // A round trip: every request sent before has been carried out.
    XcbReply<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

}  // namespace

X11Modifiers X11Modifiers::query(xcb_connection_t* c)
{
    X11Modifiers result;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    const XcbReply<xcb_get_modifier_mapping_reply_t> map(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    if (symbols && map) {
        // The map is a flat array of eight rows, one per modifier, each perModifier keycodes long.
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.get());
        const int perModifier = map->keycodes_per_modifier;
        uint16_t alt = 0, super = 0, numLock = 0;
        // Mod1 … Mod5 are rows 3 … 7 of the map.
        for (int row = 3; row < 8; ++row) {
            // Row 3 gives 0x08, the Mod1 mask, and row 6 gives 0x40, Mod4.
            const uint16_t mask = static_cast<uint16_t>(1u << row);
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t code = codes[row * perModifier + i];
                // Zero fills the unused places of a row.
                if (code == 0) continue;
                // One key can carry different symbols by shift level and group, such as Alt with
                // Meta on the shifted level, so several columns are searched.
                for (int column = 0; column < 4; ++column) {
                    const xcb_keysym_t sym = xcb_key_symbols_get_keysym(symbols, code, column);
                    if (sym == kAltL || sym == kAltR || sym == kMetaL || sym == kMetaR) alt |= mask;
                    if (sym == kSuperL || sym == kSuperR) super |= mask;
                    if (sym == kNumLock) numLock |= mask;
                }
            }
        }
        // Maps that put Alt and Super on one row leave us the defaults.
        if (alt && !(alt & super)) result.alt = alt & static_cast<uint16_t>(-alt);
        // x & -x keeps the lowest set bit, so that a modifier found on two rows yields one mask:
        // 0x50 becomes 0x10. If alt is 0x08 and super 0x48, they overlap and both keep their
        // defaults.
        if (super && !(alt & super)) result.super = super & static_cast<uint16_t>(-super);
        if (numLock) result.numLock = numLock & static_cast<uint16_t>(-numLock);
    }
    if (symbols) xcb_key_symbols_free(symbols);
    return result;
}

uint16_t X11Modifiers::mask(uint8_t modifiers) const
{
    // Bits other than these four are ignored. Control and Alt on Mod1 give 0x04 | 0x08 = 0x0C.
    uint16_t m = 0;
    if (modifiers & KeyCombination::Shift) m |= XCB_MOD_MASK_SHIFT;
    if (modifiers & KeyCombination::Control) m |= XCB_MOD_MASK_CONTROL;
    if (modifiers & KeyCombination::Alt) m |= alt;
    if (modifiers & KeyCombination::Super) m |= super;
    return m;
}

X11HotKey::X11HotKey(std::shared_ptr<X11Connection> x11, QObject* parent)
    : QObject(parent), x11_(std::move(x11))
{
    connect(x11_.get(), &X11Connection::event, this, &X11HotKey::handle);
}

X11HotKey::~X11HotKey()
{
    // x11_ is still held here, so the connection outlives the ungrab requests.
    unregisterKey();
}

bool X11HotKey::registerKey(const KeyCombination& key, std::function<void()> pressed)
{
    // The old key goes first, so a call that fails leaves nothing registered. This also resets
    // key_ and pressed_, so `key` must not refer to key_ itself.
    unregisterKey();
    xcb_connection_t* c = x11_->get();
    const X11Modifiers modifiers = X11Modifiers::query(c);
    const uint16_t base = modifiers.mask(key.modifiers);

    QVector<xcb_keycode_t> keycodes;
    if (xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c)) {
        if (const XcbReply<xcb_keycode_t> codes{xcb_key_symbols_get_keycode(symbols, key.keysym)}) {
            // The list ends with XCB_NO_SYMBOL; one keysym may sit on several keys, and each of
            // them is grabbed.
            for (xcb_keycode_t* code = codes.get(); *code != XCB_NO_SYMBOL; ++code) {
                if (!keycodes.contains(*code)) keycodes.append(*code);
            }
        }
        xcb_key_symbols_free(symbols);
    }
    if (keycodes.isEmpty()) {
        x11_->scheduleDispatch();
        return false;
    }

    // The grab must also hold while NumLock or CapsLock is on.
    QVector<uint16_t> variants;
    for (uint16_t extra : {uint16_t(0), modifiers.numLock, uint16_t(XCB_MOD_MASK_LOCK),
                           uint16_t(modifiers.numLock | XCB_MOD_MASK_LOCK)}) {
        // A grab matches the modifier state exactly. With base 0x0C and NumLock on 0x10 the
        // variants are 0x0C, 0x1C, 0x0E and 0x1E; the check leaves out repeats, as when base
        // already holds one of the extra bits.
        if (!variants.contains(base | extra)) variants.append(base | extra);
    }
    QVector<Grab> made;
    bool refused = false;
    for (xcb_keycode_t keycode : keycodes) {
        for (uint16_t variant : variants) {
            // The checked form ties an error to this very grab, at the cost of waiting for the
            // server each time. The async modes let keyboard and pointer events go on while the
            // key is held.
            auto cookie = xcb_grab_key_checked(c, 0, x11_->root(), variant, keycode, XCB_GRAB_MODE_ASYNC,
                                               XCB_GRAB_MODE_ASYNC);
            if (const XcbReply<xcb_generic_error_t> error{xcb_request_check(c, cookie)}) {
                // BadAccess: another client holds this combination.
                refused = true;
            } else {
                made.append({keycode, variant});
            }
        }
    }
    x11_->scheduleDispatch();
    if (refused) {
        // All or nothing: a key that worked only with NumLock off, say, would count as registered.
        ungrab(made);
        return false;
    }
    grabs_ = made;
    key_ = key;
    pressed_ = std::move(pressed);
    down_ = false;
    return true;
}

void X11HotKey::unregisterKey()
{
    ungrab(grabs_);
    grabs_.clear();
    key_.reset();
    pressed_ = nullptr;
    down_ = false;
}

void X11HotKey::ungrab(const QVector<Grab>& grabs)
{
    if (grabs.isEmpty()) return;
    xcb_connection_t* c = x11_->get();
    for (const Grab& grab : grabs) xcb_ungrab_key(c, grab.keycode, x11_->root(), grab.modifiers);
    // Waiting here means the key is free for other clients once the call returns.
    sync(c);
    x11_->scheduleDispatch();
}

void X11HotKey::handle(const xcb_generic_event_t* event)
{
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY && key_) {
        // A new keyboard map may move the key or the modifiers: grab anew.
        // Should that fail, nothing stays registered, as after a refusal,
        // and the owner hears of it.
        const auto* mapping = reinterpret_cast<const xcb_mapping_notify_event_t*>(event);
        // A change of the pointer's button map doesn't affect keys.
        if (mapping->request == XCB_MAPPING_POINTER) return;
        // Copies of both, because registerKey() starts by clearing the members.
        const KeyCombination key = *key_;
        auto pressed = pressed_;
        if (!registerKey(key, std::move(pressed)) && lost_) {
            const auto lost = lost_;  // the callback may replace lost_
            lost();
        }
        return;
    }
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return;
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
    bool ours = false;
    // Only the keycode is compared: the modifiers may be let go before the key, so the state of a
    // release need not match the grab.
    for (const Grab& grab : grabs_) ours = ours || grab.keycode == key->detail;
    if (!ours) return;
    if (type == XCB_KEY_RELEASE) {
        down_ = false;
        releasedAt_ = key->time;
        return;
    }
    // Auto-repeat sends release and press with one timestamp while held.
    const bool repeat = down_ || (releasedAt_ != 0 && key->time == releasedAt_);
    // Set for repeats too, since the release before them cleared it. A release and a press both at
    // time 5000 are a repeat; a press at 5030 after that release is a new one.
    down_ = true;
    if (repeat || !pressed_) return;
    // The callback may register another key, which replaces pressed_.
    const auto pressed = pressed_;
    pressed();
}

}  // namespace lumora
