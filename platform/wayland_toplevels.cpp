#include "platform/wayland_toplevels.h"

#include "platform/wayland_connection.h"
#include "wayland_protocols/wlr-foreign-toplevel-management-unstable-v1.h"

#include <wayland-client.h>

namespace lumora {

struct ToplevelListeners {
    using Toplevel = WaylandToplevels::Toplevel;
    struct Data {
        WaylandToplevels* list;
        Toplevel* toplevel;
    };
    static Data* of(void* data) { return static_cast<Data*>(data); }

    static constexpr zwlr_foreign_toplevel_handle_v1_listener handle{
        [](void*, zwlr_foreign_toplevel_handle_v1*, const char*) {},
        [](void*, zwlr_foreign_toplevel_handle_v1*, const char*) {},
        [](void* data, zwlr_foreign_toplevel_handle_v1*, wl_output* output) {
            if (!of(data)->toplevel->outputs.contains(output)) of(data)->toplevel->outputs.append(output);
        },
        [](void* data, zwlr_foreign_toplevel_handle_v1*, wl_output* output) {
            of(data)->toplevel->outputs.removeAll(output);
        },
        [](void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
            Toplevel* t = of(data)->toplevel;
            t->pendingFullScreen = t->pendingMinimized = t->pendingActivated = false;
            const auto* state = static_cast<const uint32_t*>(states->data);
            for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i) {
                if (state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_FULLSCREEN) t->pendingFullScreen = true;
                if (state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED) t->pendingMinimized = true;
                if (state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) t->pendingActivated = true;
            }
        },
        [](void* data, zwlr_foreign_toplevel_handle_v1*) {
            Toplevel* t = of(data)->toplevel;
            t->fullScreen = t->pendingFullScreen;
            t->minimized = t->pendingMinimized;
            t->activated = t->pendingActivated;
            emit of(data)->list->changed();
        },
        [](void* data, zwlr_foreign_toplevel_handle_v1* handle) {
            Data* d = of(data);
            d->list->toplevels_.removeAll(d->toplevel);
            zwlr_foreign_toplevel_handle_v1_destroy(handle);
            WaylandToplevels* list = d->list;
            delete d->toplevel;
            delete d;
            emit list->changed();
        },
        [](void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {},
    };

    static constexpr zwlr_foreign_toplevel_manager_v1_listener manager{
        [](void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
            auto* list = static_cast<WaylandToplevels*>(data);
            auto* t = new Toplevel;
            t->handle = handle;
            list->toplevels_.append(t);
            zwlr_foreign_toplevel_handle_v1_add_listener(handle, &ToplevelListeners::handle, new Data{list, t});
        },
        [](void* data, zwlr_foreign_toplevel_manager_v1*) { static_cast<WaylandToplevels*>(data)->available_ = false; },
    };
};

WaylandToplevels::WaylandToplevels(std::shared_ptr<WaylandConnection> connection, QObject* parent)
    : QObject(parent), connection_(std::move(connection))
{
    if (!connection_->toplevels()) return;
    available_ = true;
    zwlr_foreign_toplevel_manager_v1_add_listener(connection_->toplevels(), &ToplevelListeners::manager, this);
    // The windows open now, before anyone asks.
    connection_->roundTrip();
}

WaylandToplevels::~WaylandToplevels()
{
    for (Toplevel* t : std::as_const(toplevels_)) {
        delete static_cast<ToplevelListeners::Data*>(zwlr_foreign_toplevel_handle_v1_get_user_data(t->handle));
        zwlr_foreign_toplevel_handle_v1_destroy(t->handle);
        delete t;
    }
}

bool WaylandToplevels::anyFullScreen() const
{
    for (const Toplevel* t : toplevels_) {
        if (t->fullScreen && !t->minimized) return true;
    }
    return false;
}

wl_output* WaylandToplevels::activeOutput() const
{
    for (const Toplevel* t : toplevels_) {
        if (t->activated && !t->outputs.isEmpty()) return t->outputs.front();
    }
    return nullptr;
}

}  // namespace lumora
