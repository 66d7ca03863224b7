// Changes KWin's outputs as its display settings would, all in one
// configuration, and waits for KWin's answer:
//   lumora-test-kwin-output Virtual-1.disable
//   lumora-test-kwin-output Virtual-1.enable Virtual-1.scale.2
//   lumora-test-kwin-output Virtual-0.scale.1.5 Virtual-1.scale.1
//   lumora-test-kwin-output --list      (name, enabled or disabled, scale)
// Status 0 when KWin applied it, 1 when it refused or is not there, 2 for a
// wrong argument. (kscreen-doctor quits before its configuration is sent
// when it runs without Plasma's backend service.)

#include "wayland_protocols/kde-output-device-v2.h"
#include "wayland_protocols/kde-output-management-v2.h"

#include <wayland-client.h>

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The listener callbacks get the address of a Device as their user data, so each one is allocated
// on its own and kept by pointer. Held by value in the vector, it would move when the vector grows
// and the callbacks would write to freed memory.
struct Device {
    kde_output_device_v2* proxy = nullptr;
    std::vector<kde_output_device_mode_v2*> modes;  // made by the compositor, destroyed here
    std::string name;
    bool enabled = false;
    double scale = 1;
};

// Everything asked of the compositor, given back before the connection
// closes (the sanitized builds count what is left).
struct State {
    // Owned here: the registry callback creates them and the destructor deletes them.
    std::vector<Device*> devices;
    wl_registry* registry = nullptr;
    kde_output_management_v2* management = nullptr;
    kde_output_configuration_v2* configuration = nullptr;
    // Stays -1 until KWin replies; the waiting loop in change() runs on that value.
    int answer = -1;  // 1 applied, 0 failed

    // Runs on every way out of change(), including the early returns, so members that were never
    // obtained are tested for null. The modes go before the device that announced them.
    ~State()
    {
        if (configuration) kde_output_configuration_v2_destroy(configuration);
        for (Device* d : devices) {
            for (kde_output_device_mode_v2* mode : d->modes) kde_output_device_mode_v2_destroy(mode);
            kde_output_device_v2_destroy(d->proxy);
            delete d;
        }
        if (management) kde_output_management_v2_destroy(management);
        if (registry) wl_registry_destroy(registry);
    }
};

// libwayland aborts when an event arrives whose listener entry is null, so unused events need a
// function too. Args is deduced from the type of the entry it fills.
template <typename... Args>
void ignore(void*, kde_output_device_v2*, Args...)
{
}

// Entries are matched to events by position, so their order must stay that of the protocol. Any
// entries after the last one here stay null, which holds only while the device is bound at version
// 2.
const kde_output_device_v2_listener deviceListener{
    ignore<int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*, int32_t>,  // geometry
    ignore<kde_output_device_mode_v2*>,                                                     // current_mode
    [](void* data, kde_output_device_v2*, kde_output_device_mode_v2* mode) {
        static_cast<Device*>(data)->modes.push_back(mode);
    },
    ignore<>,                                                                               // done
    [](void* data, kde_output_device_v2*, wl_fixed_t scale) {
        // The wire format is fixed point in 1/256 steps: 384 arrives for a scale of 1.5.
        static_cast<Device*>(data)->scale = wl_fixed_to_double(scale);
    },
    ignore<const char*>,  // edid
    [](void* data, kde_output_device_v2*, int32_t enabled) { static_cast<Device*>(data)->enabled = enabled; },
    ignore<const char*>,                                                                    // uuid
    ignore<const char*>,                                                                    // serial_number
    ignore<const char*>,                                                                    // eisa_id
    ignore<uint32_t>,                                                                       // capabilities
    ignore<uint32_t>,                                                                       // overscan
    ignore<uint32_t>,                                                                       // vrr_policy
    ignore<uint32_t>,                                                                       // rgb_range
    [](void* data, kde_output_device_v2*, const char* name) { static_cast<Device*>(data)->name = name; },
};

const wl_registry_listener registryListener{
    [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
        auto* state = static_cast<State*>(data);
        // Binding a higher version than the one advertised is a protocol error that ends the
        // connection, so a device offered at version 1 is passed over.
        if (std::strcmp(interface, kde_output_device_v2_interface.name) == 0 && version >= 2) {
            auto* device = new Device;
            device->proxy = static_cast<kde_output_device_v2*>(
                wl_registry_bind(registry, name, &kde_output_device_v2_interface, 2));
            // Attached before control returns to the dispatcher, so the device's first events
            // already find their listener.
            kde_output_device_v2_add_listener(device->proxy, &deviceListener, device);
            state->devices.push_back(device);
        } else if (std::strcmp(interface, kde_output_management_v2_interface.name) == 0) {
            state->management = static_cast<kde_output_management_v2*>(
                wl_registry_bind(registry, name, &kde_output_management_v2_interface, 1));
        }
    },
    [](void*, wl_registry*, uint32_t) {},
};

// By position again: the first entry is "applied", the second "failed".
const kde_output_configuration_v2_listener configurationListener{
    [](void* data, kde_output_configuration_v2*) { static_cast<State*>(data)->answer = 1; },
    [](void* data, kde_output_configuration_v2*) { static_cast<State*>(data)->answer = 0; },
};

// Needs argc of at least 2 and returns the exit status. Every argument is checked and queued in
// one configuration before apply, so a mistake in the last one returns 2 with no output changed.
int change(wl_display* display, State& state, int argc, char** argv)
{
    state.registry = wl_display_get_registry(display);
    wl_registry_add_listener(state.registry, &registryListener, &state);
    // The globals, then each device's description.
    wl_display_roundtrip(display);
    // The devices are bound while the first roundtrip is dispatched, so their events can only
    // follow in a second one. With one roundtrip the names would still be empty.
    wl_display_roundtrip(display);
    // Looked for as the first argument only, and answered before output management is required.
    if (std::strcmp(argv[1], "--list") == 0) {
        for (const Device* d : state.devices)
            std::printf("%s %s %g\n", d->name.c_str(), d->enabled ? "enabled" : "disabled", d->scale);
        return 0;
    }
    if (!state.management) {
        std::fprintf(stderr, "kwin-output: the compositor offers no output management\n");
        return 1;
    }
    state.configuration = kde_output_management_v2_create_configuration(state.management);
    kde_output_configuration_v2* configuration = state.configuration;
    kde_output_configuration_v2_add_listener(configuration, &configurationListener, &state);
    for (int i = 1; i < argc; ++i) {
        const std::string change = argv[i];
        const Device* device = nullptr;
        for (const Device* d : state.devices) {
            // The dot in the prefix keeps Virtual-1 from matching "Virtual-10.enable". Names may
            // hold dots themselves, so the longest match wins: with outputs A and A.2,
            // "A.2.disable" goes to A.2 and leaves "disable".
            if (change.rfind(d->name + ".", 0) == 0 && (!device || d->name.size() > device->name.size())) device = d;
        }
        if (!device) {
            std::fprintf(stderr, "kwin-output: no output for %s\n", argv[i]);
            return 2;
        }
        // For "Virtual-1.scale.2" this skips 9 characters and the dot, leaving "scale.2".
        const std::string what = change.substr(device->name.size() + 1);
        if (what == "enable" || what == "disable") {
            kde_output_configuration_v2_enable(configuration, device->proxy, what == "enable");
        } else if (what.rfind("scale.", 0) == 0) {
            char* end = nullptr;
            // The 6 skips "scale.". Trailing text as in "2x" leaves *end set, and an empty number
            // gives 0; both are refused below. The program never calls setlocale, so the decimal
            // sign is a dot.
            const double scale = std::strtod(what.c_str() + 6, &end);
            if (*end || scale <= 0) {
                std::fprintf(stderr, "kwin-output: no scale in %s\n", argv[i]);
                return 2;
            }
            kde_output_configuration_v2_scale(configuration, device->proxy, wl_fixed_from_double(scale));
        } else {
            std::fprintf(stderr, "kwin-output: %s is neither enable, disable nor scale.FACTOR\n", argv[i]);
            return 2;
        }
    }
    kde_output_configuration_v2_apply(configuration);
    // The poll below does not send anything, so without this the requests could sit in the
    // client's buffer while it waits for a reply.
    wl_display_flush(display);
    // KWin answers once the outputs are set; 10 s at most.
    for (int waited = 0; state.answer < 0 && waited < 100; ++waited) {
        pollfd fd{wl_display_get_fd(display), POLLIN, 0};
        // Dispatch would block with nothing to read, so it is called only after poll reports
        // something. A lost connection breaks out with the answer still -1, which is reported as
        // no answer.
        if (poll(&fd, 1, 100) > 0 && wl_display_dispatch(display) < 0) break;
        // Events already queued do not make the descriptor readable again, so they are handled
        // without waiting for poll.
        wl_display_dispatch_pending(display);
    }
    if (state.answer != 1) {
        std::fprintf(stderr, "kwin-output: %s\n", state.answer == 0 ? "KWin refused the change" : "no answer from KWin");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.enable|OUTPUT.disable|OUTPUT.scale.FACTOR...\n", argv[0]);
        return 2;
    }
    // A null name means the display in WAYLAND_DISPLAY, or wayland-0 when that is unset.
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "kwin-output: no Wayland compositor\n");
        return 1;
    }
    int status = 0;
    {
        // The inner block ends State's life before the disconnect below; its proxies may not be
        // destroyed once the display is gone.
        State state;
        status = change(display, state, argc, argv);
    }
    wl_display_disconnect(display);
    return status;
}
