#include "platform/wayland/wayland_toplevels.h"

#include "platform/wayland/wayland_connection.h"
#include "wayland_protocols/plasma-window-management.h"
#include "wayland_protocols/wlr-foreign-toplevel-management-unstable-v1.h"

#include <wayland-client.h>

namespace lumora {

struct ToplevelListeners {
    using Toplevel = WaylandToplevels::Toplevel;
    static Toplevel* of(void* data) { return static_cast<Toplevel*>(data); }

    static constexpr zwlr_foreign_toplevel_handle_v1_listener handle{
        [](void* data, zwlr_foreign_toplevel_handle_v1*, const char* title) {
            of(data)->title = QString::fromUtf8(title);
        },
        [](void*, zwlr_foreign_toplevel_handle_v1*, const char*) {},
        [](void* data, zwlr_foreign_toplevel_handle_v1*, wl_output* output) {
            if (!of(data)->outputs.contains(output)) of(data)->outputs.append(output);
        },
        [](void* data, zwlr_foreign_toplevel_handle_v1*, wl_output* output) { of(data)->outputs.removeAll(output); },
        [](void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
            Toplevel* t = of(data);
            t->pendingFullScreen = t->pendingMinimized = t->pendingActivated = false;
            const auto* state = static_cast<const uint32_t*>(states->data);
            for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i) {
                if (state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_FULLSCREEN) t->pendingFullScreen = true;
                if (state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED) t->pendingMinimized = true;
                if (state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) t->pendingActivated = true;
            }
        },
        [](void* data, zwlr_foreign_toplevel_handle_v1*) {
            Toplevel* t = of(data);
            t->fullScreen = t->pendingFullScreen;
            t->minimized = t->pendingMinimized;
            t->activated = t->pendingActivated;
            emit t->list->changed();
        },
        [](void* data, zwlr_foreign_toplevel_handle_v1*) { of(data)->list->remove(of(data)); },
        [](void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {},
    };

    static constexpr zwlr_foreign_toplevel_manager_v1_listener manager{
        [](void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
            auto* list = static_cast<WaylandToplevels*>(data);
            auto* t = new Toplevel;
            t->handle = handle;
            t->list = list;
            list->toplevels_.append(t);
            zwlr_foreign_toplevel_handle_v1_add_listener(handle, &ToplevelListeners::handle, t);
        },
        [](void* data, zwlr_foreign_toplevel_manager_v1*) { static_cast<WaylandToplevels*>(data)->available_ = false; },
    };

    static constexpr org_kde_plasma_window_listener window{
        [](void* data, org_kde_plasma_window*, const char* title) { of(data)->title = QString::fromUtf8(title); },
        [](void*, org_kde_plasma_window*, const char*) {},
        [](void* data, org_kde_plasma_window*, uint32_t flags) {
            Toplevel* t = of(data);
            t->fullScreen = flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_FULLSCREEN;
            t->minimized = flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED;
            t->activated = flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE;
            emit t->list->changed();
        },
        [](void*, org_kde_plasma_window*, int32_t) {},
        [](void*, org_kde_plasma_window*, const char*) {},
        [](void* data, org_kde_plasma_window*) { of(data)->list->remove(of(data)); },
        [](void*, org_kde_plasma_window*) {},
        [](void*, org_kde_plasma_window*, org_kde_plasma_window*) {},
        [](void* data, org_kde_plasma_window*, int32_t x, int32_t y, uint32_t width, uint32_t height) {
            Toplevel* t = of(data);
            t->geometry = QRect(x, y, int(width), int(height));
            emit t->list->changed();
        },
        [](void*, org_kde_plasma_window*) {},
        [](void*, org_kde_plasma_window*, uint32_t) {},
        [](void*, org_kde_plasma_window*, const char*) {},
        [](void*, org_kde_plasma_window*, const char*) {},
        [](void*, org_kde_plasma_window*, const char*, const char*) {},
        [](void*, org_kde_plasma_window*, const char*) {},
        [](void*, org_kde_plasma_window*, const char*) {},
        [](void*, org_kde_plasma_window*, const char*) {},
    };

    static constexpr org_kde_plasma_window_management_listener plasma{
        [](void*, org_kde_plasma_window_management*, uint32_t) {},
        [](void*, org_kde_plasma_window_management*, uint32_t) {},  // ids: the uuid event follows
        [](void*, org_kde_plasma_window_management*, wl_array*) {},
        [](void*, org_kde_plasma_window_management*, const char*) {},
        [](void* data, org_kde_plasma_window_management* management, uint32_t, const char* uuid) {
            static_cast<WaylandToplevels*>(data)->addPlasmaWindow(
                org_kde_plasma_window_management_get_window_by_uuid(management, uuid));
        },
    };
};

WaylandToplevels::WaylandToplevels(std::shared_ptr<WaylandConnection> connection, QObject* parent)
    : QObject(parent), connection_(std::move(connection))
{
    bool plasma = false;
    if (auto* manager = connection_->toplevels()) {
        available_ = true;
        zwlr_foreign_toplevel_manager_v1_add_listener(manager, &ToplevelListeners::manager, this);
    } else if (auto* management = connection_->plasmaWindows()) {
        available_ = plasma = true;
        org_kde_plasma_window_management_add_listener(management, &ToplevelListeners::plasma, this);
    }
    // No pointer to an output outlives it: a later proxy may get its address.
    connect(connection_.get(), &WaylandConnection::outputRemoved, this, [this](wl_output* output) {
        for (Toplevel* t : std::as_const(toplevels_)) t->outputs.removeAll(output);
    });
    // The windows open now, before anyone asks. KWin only names them at
    // first; what each is and where comes in answer to asking for it.
    if (available_ && connection_->roundTrip() && plasma) connection_->roundTrip();
}

WaylandToplevels::~WaylandToplevels()
{
    while (!toplevels_.isEmpty()) remove(toplevels_.back());
}

void WaylandToplevels::addPlasmaWindow(org_kde_plasma_window* window)
{
    auto* t = new Toplevel;
    t->window = window;
    t->list = this;
    toplevels_.append(t);
    org_kde_plasma_window_add_listener(window, &ToplevelListeners::window, t);
}

void WaylandToplevels::remove(Toplevel* toplevel)
{
    toplevels_.removeAll(toplevel);
    if (toplevel->handle) zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
    if (toplevel->window) org_kde_plasma_window_destroy(toplevel->window);
    delete toplevel;
    emit changed();
}

bool WaylandToplevels::anyFullScreen() const
{
    for (const Toplevel* t : toplevels_) {
        if (t->fullScreen && !t->minimized) return true;
    }
    return false;
}

QString WaylandToplevels::activeTitle() const
{
    for (const Toplevel* t : toplevels_) {
        if (t->activated && !t->minimized) return t->title;
    }
    return QString();
}

wl_output* WaylandToplevels::activeOutput() const
{
    for (const Toplevel* t : toplevels_) {
        if (!t->activated || t->minimized) continue;
        if (!t->outputs.isEmpty()) return t->outputs.front();
        // KWin says where the window is: the output under its middle.
        for (const WaylandOutput* output : connection_->outputs()) {
            if (t->geometry.isValid() && output->logical.contains(t->geometry.center())) return output->output;
        }
    }
    return nullptr;
}

}  // namespace lumora
