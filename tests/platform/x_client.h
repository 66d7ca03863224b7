#pragma once

// Another X client, as a panel or a rival program would be: its own
// connection, its own windows and grabs.

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace lumora::test {

// The first keycode that types `keysym` on the server's keyboard; 0 for none.
inline xcb_keycode_t keycodeOf(xcb_connection_t* connection, xcb_keysym_t keysym)
{
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    const xcb_keycode_t code = codes ? codes[0] : 0;
    std::free(codes);
    xcb_key_symbols_free(symbols);
    return code;
}

class XClient {
public:
    XClient() : c_(xcb_connect(nullptr, nullptr))
    {
        if (!xcb_connection_has_error(c_)) root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~XClient() { xcb_disconnect(c_); }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    xcb_connection_t* get() const { return c_; }
    xcb_window_t root() const { return root_; }

    xcb_atom_t atom(const std::string& name)
    {
        auto* reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(name.size()), name.c_str()), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    // A dock window (a panel) over `x, y, w, h` that reserves the 12 values
    // of _NET_WM_STRUT_PARTIAL.
    xcb_window_t panel(int16_t x, int16_t y, uint16_t w, uint16_t h, const std::vector<uint32_t>& strut)
    {
        const xcb_window_t window = xcb_generate_id(c_);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, root_, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                            &dock);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32,
                            uint32_t(strut.size()), strut.data());
        xcb_map_window(c_, window);
        sync();
        return window;
    }

    // A plain top-level window over `x, y, w, h`, left to the window manager.
    xcb_window_t window(int16_t x, int16_t y, uint16_t w, uint16_t h)
    {
        const xcb_window_t window = xcb_generate_id(c_);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, root_, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        xcb_map_window(c_, window);
        sync();
        return window;
    }

    // The root's _NET_ACTIVE_WINDOW; none when unset.
    xcb_window_t activeWindow()
    {
        auto cookie = xcb_get_property(c_, 0, root_, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1);
        auto* reply = xcb_get_property_reply(c_, cookie, nullptr);
        xcb_window_t active = XCB_WINDOW_NONE;
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4) {
            std::memcpy(&active, xcb_get_property_value(reply), 4);
        }
        std::free(reply);
        return active;
    }

    // Grabs a key on the root window; false on BadAccess.
    bool grab(xcb_keycode_t keycode, uint16_t modifiers)
    {
        auto cookie = xcb_grab_key_checked(c_, 0, root_, modifiers, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* error = xcb_request_check(c_, cookie)) {
            std::free(error);
            return false;
        }
        return true;
    }

    void ungrab(xcb_keycode_t keycode, uint16_t modifiers)
    {
        xcb_ungrab_key(c_, keycode, root_, modifiers);
        sync();
    }

    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
};

// What the X server says about windows, asked over a test client.

inline std::vector<uint32_t> property(XClient& x, xcb_window_t window, const char* name)
{
    auto* reply = xcb_get_property_reply(
        x.get(), xcb_get_property(x.get(), 0, window, x.atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
    std::vector<uint32_t> values;
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

// The root's children from bottom to top.
inline std::vector<xcb_window_t> stacking(XClient& x)
{
    auto* tree = xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), x.root()), nullptr);
    std::vector<xcb_window_t> children;
    if (!tree) return children;
    const xcb_window_t* all = xcb_query_tree_children(tree);
    children.assign(all, all + xcb_query_tree_children_length(tree));
    std::free(tree);
    return children;
}

// The child of the root that holds `window`: its frame when managed.
inline xcb_window_t topLevel(XClient& x, xcb_window_t window)
{
    for (int depth = 0; depth < 16; ++depth) {
        auto* tree = xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), window), nullptr);
        if (!tree) break;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == x.root()) break;
        window = parent;
    }
    return window;
}

// The server's time now, through a property change on a window of the test's.
inline xcb_timestamp_t serverTime(XClient& x)
{
    xcb_connection_t* c = x.get();
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, x.root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    xcb_change_property(c, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c);
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
        const bool found = (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
        if (found) time = reinterpret_cast<xcb_property_notify_event_t*>(e)->time;
        std::free(e);
        if (found) break;
    }
    xcb_destroy_window(c, window);
    x.sync();
    return time;
}

}  // namespace lumora::test
