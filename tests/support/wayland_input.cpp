#include "tests/support/wayland_input.h"

#include "wayland_protocols/fake-input.h"
#include "wayland_protocols/wlr-virtual-pointer-unstable-v1.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRect>
#include <QScreen>

#include <wayland-client.h>

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace lumora::test {

struct WaylandInputListeners {
    static constexpr wl_registry_listener registry{
        [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
            auto* input = static_cast<WaylandInput*>(data);
            if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
                input->pointers_ = static_cast<zwlr_virtual_pointer_manager_v1*>(
                    wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
            } else if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0) {
                input->fake_ = static_cast<org_kde_kwin_fake_input*>(
                    wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, std::min(version, 4u)));
            }
        },
        [](void*, wl_registry*, uint32_t) {},
    };
};

WaylandInput* WaylandInput::get()
{
    static std::unique_ptr<WaylandInput> input = [] {
        std::unique_ptr<WaylandInput> made(new WaylandInput);
        made->display_ = wl_display_connect(nullptr);
        if (!made->display_) return std::unique_ptr<WaylandInput>();
        made->registry_ = wl_display_get_registry(made->display_);
        wl_registry_add_listener(made->registry_, &WaylandInputListeners::registry, made.get());
        wl_display_roundtrip(made->display_);
        if (made->pointers_) {
            made->pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(made->pointers_, nullptr);
            made->keyboard_.start(QStringLiteral("wtype"), {QStringLiteral("-s"), QStringLiteral("86400000")});
            made->keyboard_.waitForStarted();
        } else if (made->fake_) {
            org_kde_kwin_fake_input_authenticate(made->fake_, "Lumora tests", "clicks and keys of the tests");
        } else {
            return std::unique_ptr<WaylandInput>();
        }
        made->sync();
        return made;
    }();
    return input.get();
}

WaylandInput::~WaylandInput()
{
    keyboard_.kill();
    keyboard_.waitForFinished();
    if (pointer_) zwlr_virtual_pointer_v1_destroy(pointer_);
    if (pointers_) zwlr_virtual_pointer_manager_v1_destroy(pointers_);
    if (fake_) org_kde_kwin_fake_input_destroy(fake_);
    if (registry_) wl_registry_destroy(registry_);
    if (display_) wl_display_disconnect(display_);
}

bool WaylandInput::sync()
{
    return wl_display_roundtrip(display_) >= 0;
}

bool WaylandInput::moveTo(QPoint at)
{
    if (pointer_) {
        // Absolute positions are over the whole layout.
        QRect layout;
        for (const QScreen* screen : QGuiApplication::screens()) layout |= screen->geometry();
        zwlr_virtual_pointer_v1_motion_absolute(pointer_, time_ += 10, uint32_t(at.x() - layout.x()),
                                                uint32_t(at.y() - layout.y()), uint32_t(layout.width()),
                                                uint32_t(layout.height()));
        zwlr_virtual_pointer_v1_frame(pointer_);
    } else {
        org_kde_kwin_fake_input_pointer_motion_absolute(fake_, wl_fixed_from_int(at.x()), wl_fixed_from_int(at.y()));
    }
    return sync();
}

bool WaylandInput::button(bool pressed)
{
    if (pointer_) {
        zwlr_virtual_pointer_v1_button(pointer_, time_ += 10, BTN_LEFT,
                                       pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer_);
    } else {
        org_kde_kwin_fake_input_button(fake_, BTN_LEFT, pressed ? 1 : 0);
    }
    return sync();
}

bool WaylandInput::click(QPoint at)
{
    return moveTo(at) && button(true) && button(false);
}

bool WaylandInput::key(const QString& name, uint32_t code)
{
    if (fake_) {
        org_kde_kwin_fake_input_keyboard_key(fake_, code, 1);
        org_kde_kwin_fake_input_keyboard_key(fake_, code, 0);
        return sync();
    }
    // wlroots takes keys from a virtual keyboard, which wants a keymap:
    // wtype brings one.
    return QProcess::execute(QStringLiteral("wtype"), {QStringLiteral("-k"), name}) == 0;
}

}  // namespace lumora::test
