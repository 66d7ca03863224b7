/*
 * Holds a connection to the Wayland compositor: binds the globals it offers, keeps the list of
 * outputs, and routes pointer and keyboard events to the WaylandInput registered for a surface.
 * open() sets it up with two round trips; then a socket notifier calls dispatch() when events
 * wait, and flush() sends queued requests before the thread sleeps. Input finds its handler
 * through the focused surface, so a surface must be taken out with setInput(surface, nullptr)
 * before it is destroyed. Output changes are gathered and told later from the event loop. A
 * connection error ends in fail(), after which reading and sending stop.
 */
#include "platform/wayland/wayland_connection.h"

#include "core/unique_fd.h"

#include "wayland_protocols/fractional-scale-v1.h"
#include "wayland_protocols/plasma-window-management.h"
#include "wayland_protocols/viewporter.h"
#include "wayland_protocols/wlr-foreign-toplevel-management-unstable-v1.h"
// The generated header names an argument "namespace".
#define namespace name_space
#include "wayland_protocols/wlr-layer-shell-unstable-v1.h"
#undef namespace
#include "wayland_protocols/xdg-output-unstable-v1.h"

#include <QAbstractEventDispatcher>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTimer>

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace lumora {

// The C callbacks of every object the connection itself listens to.
struct WaylandListeners {
    // `data` is the connection for the registry, seat, pointer and keyboard, but the WaylandOutput
    // for the two output listeners. The compiler does not notice the wrong cast.
    static WaylandConnection* of(void* data) { return static_cast<WaylandConnection*>(data); }
    static WaylandOutput* output(void* data) { return static_cast<WaylandOutput*>(data); }

    static constexpr wl_registry_listener registry{&WaylandConnection::global, &WaylandConnection::globalRemove};

    static constexpr wl_output_listener wlOutput{
        [](void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*, int32_t) {},
        [](void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
            if (flags & WL_OUTPUT_MODE_CURRENT) output(data)->pixels = QSize(width, height);
        },
        [](void* data, wl_output*) { output(data)->connection->outputDone(output(data)); },
        [](void* data, wl_output*, int32_t factor) { output(data)->scale = std::max(1, factor); },
        [](void* data, wl_output*, const char* name) {
            // The xdg-output name wins: it overwrites this one, while this one just fills in an
            // empty name.
            if (output(data)->name.isEmpty()) output(data)->name = QString::fromUtf8(name);
        },
        [](void*, wl_output*, const char*) {},
    };

    static constexpr zxdg_output_v1_listener xdgOutput{
        [](void* data, zxdg_output_v1*, int32_t x, int32_t y) { output(data)->logical.moveTo(x, y); },
        [](void* data, zxdg_output_v1*, int32_t width, int32_t height) {
            output(data)->logical.setSize(QSize(width, height));
        },
        // Deprecated: wl_output's own "done" follows.
        [](void*, zxdg_output_v1*) {},
        [](void* data, zxdg_output_v1*, const char* name) { output(data)->name = QString::fromUtf8(name); },
        [](void*, zxdg_output_v1*, const char*) {},
    };

    static constexpr wl_seat_listener seat{
        [](void* data, wl_seat*, uint32_t capabilities) { of(data)->seatCapabilities(capabilities); },
        [](void*, wl_seat*, const char*) {},
    };

    static constexpr wl_pointer_listener pointer{
        [](void* data, wl_pointer*, uint32_t, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
            // Motion and button events carry no surface, so the focus is remembered here for them,
            // and the position for the buttons.
            of(data)->pointerFocus_ = surface;
            of(data)->pointerAt_ = QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y));
        },
        [](void* data, wl_pointer*, uint32_t, wl_surface* surface) {
            if (of(data)->pointerFocus_ == surface) of(data)->pointerFocus_ = nullptr;
        },
        [](void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
            WaylandConnection* c = of(data);
            c->pointerAt_ = QPointF(wl_fixed_to_double(x), wl_fixed_to_double(y));
            if (WaylandInput* input = c->inputs_.value(c->pointerFocus_)) input->pointerMotion(c->pointerAt_);
        },
        [](void* data, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
            WaylandConnection* c = of(data);
            // Noted before the handler runs, so that `lastInputOutput_` is already up to date
            // inside it.
            c->noteInput(c->pointerFocus_);
            if (WaylandInput* input = c->inputs_.value(c->pointerFocus_)) {
                input->pointerButton(c->pointerAt_, button, state == WL_POINTER_BUTTON_STATE_PRESSED);
            }
        },
        [](void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {},
        [](void*, wl_pointer*) {},
        [](void*, wl_pointer*, uint32_t) {},
        [](void*, wl_pointer*, uint32_t, uint32_t) {},
        [](void*, wl_pointer*, uint32_t, int32_t) {},
        [](void*, wl_pointer*, uint32_t, int32_t) {},
    };

    // The first event hands over a descriptor that the receiver must close. The UniqueFd does so;
    // without it a keymap event would leak one.
    static constexpr wl_keyboard_listener keyboard{
        // Keys are matched by their input codes, so the keymap is not read.
        [](void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { const UniqueFd unread(fd); },
        [](void* data, wl_keyboard*, uint32_t, wl_surface* surface, wl_array*) {
            WaylandConnection* c = of(data);
            c->keyboardFocus_ = surface;
            if (WaylandInput* input = c->inputs_.value(surface)) input->keyboardFocus(true);
        },
        [](void* data, wl_keyboard*, uint32_t, wl_surface* surface) {
            WaylandConnection* c = of(data);
            if (c->keyboardFocus_ == surface) c->keyboardFocus_ = nullptr;
            if (WaylandInput* input = c->inputs_.value(surface)) input->keyboardFocus(false);
        },
        [](void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
            WaylandConnection* c = of(data);
            c->noteInput(c->keyboardFocus_);
            if (WaylandInput* input = c->inputs_.value(c->keyboardFocus_)) {
                input->key(key, state == WL_KEYBOARD_KEY_STATE_PRESSED);
            }
        },
        [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {},
        [](void*, wl_keyboard*, int32_t, int32_t) {},
    };
};

// Blocks for two round trips. Returns null when no compositor can be reached, when it breaks off,
// or when a required global is missing; once the shared pointer holds the connection, its
// destructor also disconnects the display on those returns.
std::shared_ptr<WaylandConnection> WaylandConnection::open(const char* socket)
{
    wl_display* display = wl_display_connect(socket);
    if (!display) return nullptr;
    std::shared_ptr<WaylandConnection> c(new WaylandConnection);
    c->display_ = display;
    c->registry_ = wl_display_get_registry(display);
    wl_registry_add_listener(c->registry_, &WaylandListeners::registry, c.get());
    // Globals, then what the outputs and the seat say of themselves.
    if (wl_display_roundtrip(display) < 0 || wl_display_roundtrip(display) < 0) return nullptr;
    // These three are required; the other globals are optional, so their users must check for
    // null.
    if (!c->compositor_ || !c->shm_ || !c->layerShell_) return nullptr;
    c->notifier_ = new QSocketNotifier(wl_display_get_fd(display), QSocketNotifier::Read, c.get());
    connect(c->notifier_, &QSocketNotifier::activated, c.get(), &WaylandConnection::dispatch);
    c->holdEnd_ = new QTimer(c.get());
    c->holdEnd_->setSingleShot(true);
    connect(c->holdEnd_, &QTimer::timeout, c.get(), &WaylandConnection::endHold);
    // What our own requests queue is sent before the thread waits.
    if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, c.get(), &WaylandConnection::flush);
    }
    return c;
}

// Asks over a connection of its own and closes it again before returning. `answered` tells a
// compositor without the layer shell from one that could not be reached or broke off.
WaylandConnection::Offer WaylandConnection::probe(const char* socket)
{
    Offer offer;
    wl_display* display = wl_display_connect(socket);
    if (!display) return offer;
    static constexpr wl_registry_listener listener{
        [](void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
            if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
                static_cast<Offer*>(data)->layerShell = true;
            }
        },
        [](void*, wl_registry*, uint32_t) {},
    };
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &offer);
    offer.answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return offer;
}

// The protocol objects go before the display they belong to, and the notifier before disconnecting
// closes its descriptor. The outputs go without an `outputRemoved` signal.
WaylandConnection::~WaylandConnection()
{
    delete notifier_;
    for (WaylandOutput* o : std::as_const(outputs_)) dropOutput(o);
    outputs_.clear();
    releasePointer();
    releaseKeyboard();
    if (seat_) {
        // The release request tells the compositor as well; an older seat knows no such request,
        // so just the local proxy is freed.
        if (wl_seat_get_version(seat_) >= WL_SEAT_RELEASE_SINCE_VERSION) {
            wl_seat_release(seat_);
        } else {
            wl_seat_destroy(seat_);
        }
    }
    if (toplevels_) zwlr_foreign_toplevel_manager_v1_destroy(toplevels_);
    if (plasmaWindows_) org_kde_plasma_window_management_destroy(plasmaWindows_);
    if (fractionalScale_) wp_fractional_scale_manager_v1_destroy(fractionalScale_);
    if (viewporter_) wp_viewporter_destroy(viewporter_);
    if (xdgOutputs_) zxdg_output_manager_v1_destroy(xdgOutputs_);
    if (layerShell_) zwlr_layer_shell_v1_destroy(layerShell_);
    if (subcompositor_) wl_subcompositor_destroy(subcompositor_);
    if (shm_) wl_shm_destroy(shm_);
    if (compositor_) wl_compositor_destroy(compositor_);
    if (registry_) wl_registry_destroy(registry_);
    if (display_) wl_display_disconnect(display_);
}

// Called for a global the compositor offers, during open() or when one appears later. Binding
// takes the lower of the offered version and the highest one named here: an offer of 6 with a
// highest of 4 binds 4. Raising a highest may bring events that a listener has no entry for.
void WaylandConnection::global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                               uint32_t version)
{
    auto* c = static_cast<WaylandConnection*>(data);
    const auto is = [interface](const wl_interface& known) { return std::strcmp(interface, known.name) == 0; };
    const auto bind = [&](const wl_interface& known, uint32_t highest) {
        return wl_registry_bind(registry, name, &known, std::min(version, highest));
    };
    if (is(wl_compositor_interface)) {
        c->compositor_ = static_cast<wl_compositor*>(bind(wl_compositor_interface, 4));
    } else if (is(wl_shm_interface)) {
        c->shm_ = static_cast<wl_shm*>(bind(wl_shm_interface, 1));
    } else if (is(wl_subcompositor_interface)) {
        c->subcompositor_ = static_cast<wl_subcompositor*>(bind(wl_subcompositor_interface, 1));
    } else if (is(zwlr_layer_shell_v1_interface)) {
        c->layerShell_ = static_cast<zwlr_layer_shell_v1*>(bind(zwlr_layer_shell_v1_interface, 4));
    } else if (is(zxdg_output_manager_v1_interface)) {
        c->xdgOutputs_ = static_cast<zxdg_output_manager_v1*>(bind(zxdg_output_manager_v1_interface, 3));
        // Globals come in no fixed order: outputs announced before this manager get their
        // xdg-output now, later ones in addOutput().
        for (WaylandOutput* o : std::as_const(c->outputs_)) c->describeOutput(o);
    } else if (is(wp_viewporter_interface)) {
        c->viewporter_ = static_cast<wp_viewporter*>(bind(wp_viewporter_interface, 1));
    } else if (is(wp_fractional_scale_manager_v1_interface)) {
        c->fractionalScale_ =
            static_cast<wp_fractional_scale_manager_v1*>(bind(wp_fractional_scale_manager_v1_interface, 1));
    } else if (is(zwlr_foreign_toplevel_manager_v1_interface)) {
        // Bound by whoever listens: the windows open now are announced at
        // once on binding, and an event without a listener is lost.
        c->toplevelsGlobal_ = {name, std::min(version, 3u)};
    } else if (is(org_kde_plasma_window_management_interface)) {
        c->plasmaGlobal_ = {name, std::min(version, 16u)};
    } else if (is(wl_seat_interface) && !c->seat_) {
        // The first seat is kept; further ones are passed over.
        c->seat_ = static_cast<wl_seat*>(bind(wl_seat_interface, 5));
        wl_seat_add_listener(c->seat_, &WaylandListeners::seat, c);
    } else if (is(wl_output_interface)) {
        c->addOutput(name, version);
    }
}

// `name` is the number the global was announced with, which addOutput() stored. The removal of a
// global that is not an output changes nothing here.
void WaylandConnection::globalRemove(void* data, wl_registry*, uint32_t name)
{
    auto* c = static_cast<WaylandConnection*>(data);
    for (qsizetype i = 0; i < c->outputs_.size(); ++i) {
        WaylandOutput* o = c->outputs_[i];
        if (o->global != name) continue;
        // Out of the list before the signal, so that its listeners no longer find the output
        // through outputs() or output(). The pointer itself stays valid until dropOutput().
        c->outputs_.removeAt(i);
        if (c->lastInputOutput_ == o->output) c->lastInputOutput_ = nullptr;
        for (auto it = c->surfaceOutputs_.begin(); it != c->surfaceOutputs_.end();) {
            it = it.value() == o->output ? c->surfaceOutputs_.erase(it) : std::next(it);
        }
        // Now, before the proxy goes: a later one may get the same address.
        emit c->outputRemoved(o->output);
        c->dropOutput(o);
        c->outputsChangedLater();
        return;
    }
}

// The xdg-output was made from the wl_output and so goes first. The struct is freed here too;
// taking it out of the list is up to the caller.
void WaylandConnection::dropOutput(WaylandOutput* output)
{
    if (output->xdg) zxdg_output_v1_destroy(output->xdg);
    if (output->output) {
        if (wl_output_get_version(output->output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
            wl_output_release(output->output);
        } else {
            wl_output_destroy(output->output);
        }
    }
    delete output;
}

void WaylandConnection::outputsChangedLater()
{
    // After the whole batch of events, from the event loop: whoever
    // answers may make and destroy surfaces, never inside a dispatch.
    if (outputsChangeQueued_) return;
    // Three outputs described in one batch thus give a single signal.
    outputsChangeQueued_ = true;
    QMetaObject::invokeMethod(this, [this] {
        // Reset before the signal, so that a change arriving while its listeners run queues
        // another.
        outputsChangeQueued_ = false;
        emit outputsChanged();
    }, Qt::QueuedConnection);
}

// Binds on the first call and returns the same object later, or null if it was not offered, which
// a stored name of 0 marks. The caller must add its listener before events are next dispatched.
// The connection keeps ownership.
zwlr_foreign_toplevel_manager_v1* WaylandConnection::toplevels()
{
    if (!toplevels_ && toplevelsGlobal_.name) {
        toplevels_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(wl_registry_bind(
            registry_, toplevelsGlobal_.name, &zwlr_foreign_toplevel_manager_v1_interface, toplevelsGlobal_.version));
    }
    return toplevels_;
}

// Binds late for the same reason and under the same rules as toplevels().
org_kde_plasma_window_management* WaylandConnection::plasmaWindows()
{
    if (!plasmaWindows_ && plasmaGlobal_.name) {
        plasmaWindows_ = static_cast<org_kde_plasma_window_management*>(wl_registry_bind(
            registry_, plasmaGlobal_.name, &org_kde_plasma_window_management_interface, plasmaGlobal_.version));
    }
    return plasmaWindows_;
}

// The output joins the list undescribed; outputs() and outputNamed() pass over it until
// outputDone() has run. dropOutput() frees it.
void WaylandConnection::addOutput(uint32_t name, uint32_t version)
{
    auto* o = new WaylandOutput;
    o->global = name;
    o->connection = this;
    o->output = static_cast<wl_output*>(wl_registry_bind(registry_, name, &wl_output_interface, std::min(version, 4u)));
    outputs_.append(o);
    wl_output_add_listener(o->output, &WaylandListeners::wlOutput, o);
    describeOutput(o);
}

void WaylandConnection::describeOutput(WaylandOutput* output)
{
    // Both global() and addOutput() come here, so this waits until the manager is bound and keeps
    // an output from getting a second xdg-output.
    if (!xdgOutputs_ || output->xdg) return;
    output->xdg = zxdg_output_manager_v1_get_xdg_output(xdgOutputs_, output->output);
    zxdg_output_v1_add_listener(output->xdg, &WaylandListeners::xdgOutput, output);
}

void WaylandConnection::outputDone(WaylandOutput* output)
{
    // Without xdg-output the logical size is the mode over the scale.
    if (!output->xdg && output->pixels.isValid()) {
        // A mode of 3840 by 2160 at scale 2 gives 1920 by 1080. The listener raises a scale below
        // 1 to 1, so such an event cannot cause a division by 0.
        output->logical.setSize(output->pixels / output->scale);
    }
    output->described = true;
    outputsChangedLater();
}

QList<const WaylandOutput*> WaylandConnection::outputs() const
{
    QList<const WaylandOutput*> described;
    for (const WaylandOutput* o : outputs_) {
        if (o->described && o->logical.isValid()) described.append(o);
    }
    return described;
}

// Finds an output even before it is described, and gives null for one already removed, so callers
// must check.
const WaylandOutput* WaylandConnection::output(wl_output* output) const
{
    for (const WaylandOutput* o : outputs_) {
        if (o->output == output) return o;
    }
    return nullptr;
}

const WaylandOutput* WaylandConnection::outputNamed(const QString& name) const
{
    for (const WaylandOutput* o : outputs_) {
        if (o->described && o->name == name) return o;
    }
    return nullptr;
}

// With an input this registers the surface, with null it forgets it. The focus and the output go
// too, as a later surface may get the same address and would inherit them.
void WaylandConnection::setInput(wl_surface* surface, WaylandInput* input, bool interactive)
{
    if (input) {
        inputs_.insert(surface, input);
        if (interactive) {
            interactive_.insert(surface);
            // holdReads() refuses while such a surface is registered; a hold already running ends
            // here, so that its input is not delayed.
            endHold();
        }
        return;
    }
    inputs_.remove(surface);
    interactive_.remove(surface);
    surfaceOutputs_.remove(surface);
    if (pointerFocus_ == surface) pointerFocus_ = nullptr;
    if (keyboardFocus_ == surface) keyboardFocus_ = nullptr;
}

void WaylandConnection::setSurfaceOutput(wl_surface* surface, wl_output* output)
{
    surfaceOutputs_.insert(surface, output);
}

void WaylandConnection::noteInput(wl_surface* surface)
{
    // A surface whose output is unknown leaves the last one standing.
    if (wl_output* output = surfaceOutputs_.value(surface)) lastInputOutput_ = output;
}

// The event gives the full set each time, so it is compared with what is held: 3 (pointer and
// keyboard) followed by 1 releases the keyboard and keeps the pointer.
void WaylandConnection::seatCapabilities(uint32_t capabilities)
{
    const bool pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    const bool keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    if (pointer && !pointer_) {
        pointer_ = wl_seat_get_pointer(seat_);
        wl_pointer_add_listener(pointer_, &WaylandListeners::pointer, this);
    } else if (!pointer && pointer_) {
        releasePointer();
    }
    if (keyboard && !keyboard_) {
        keyboard_ = wl_seat_get_keyboard(seat_);
        wl_keyboard_add_listener(keyboard_, &WaylandListeners::keyboard, this);
    } else if (!keyboard && keyboard_) {
        releaseKeyboard();
    }
}

void WaylandConnection::releasePointer()
{
    if (!pointer_) return;
    if (wl_pointer_get_version(pointer_) >= WL_POINTER_RELEASE_SINCE_VERSION) {
        wl_pointer_release(pointer_);
    } else {
        wl_pointer_destroy(pointer_);
    }
    pointer_ = nullptr;
    // No leave event follows from a released pointer, so the focus is cleared by hand.
    pointerFocus_ = nullptr;
}

void WaylandConnection::releaseKeyboard()
{
    if (!keyboard_) return;
    // The same version rule as for the pointer: the release request exists from a certain version
    // on.
    if (wl_keyboard_get_version(keyboard_) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
        wl_keyboard_release(keyboard_);
    } else {
        wl_keyboard_destroy(keyboard_);
    }
    keyboard_ = nullptr;
    keyboardFocus_ = nullptr;
}

void WaylandConnection::dispatch()
{
    // The one place events are read and dispatched: the socket is readable,
    // so reading cannot block, and nothing that draws, makes or destroys a
    // surface dispatches behind its caller's back.
    if (failed_ || dispatching_) return;
    // If a handler runs an event loop of its own, the notifier may call in here again; the flag
    // turns that call away. The guard clears it on the early returns too.
    dispatching_ = true;
    const auto done = qScopeGuard([this] { dispatching_ = false; });
    // Preparing to read is refused while events are still queued, so these are dispatched first.
    // Once it succeeds, a read must follow, as it does below.
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) return fail();
    }
    if (wl_display_read_events(display_) < 0 || wl_display_dispatch_pending(display_) < 0) return fail();
    flush();
}

// Stops waking for events for `ms` milliseconds; a second call starts the time again. It does
// nothing while an interactive surface is registered, whose input would be delayed. Requests still
// go out through flush().
void WaylandConnection::holdReads(int ms)
{
    if (failed_ || !interactive_.isEmpty()) return;
    notifier_->setEnabled(false);
    holdEnd_->start(ms);
}

void WaylandConnection::readNow()
{
    if (failed_ || dispatching_) return;
    // With a timeout of 0 this looks without waiting, and it works during a hold as well since it
    // does not need the notifier. A hang-up also gives a result above 0, and dispatch() then meets
    // the failure.
    pollfd socket{wl_display_get_fd(display_), POLLIN, 0};
    if (poll(&socket, 1, 0) > 0) dispatch();
}

void WaylandConnection::endHold()
{
    holdEnd_->stop();
    // Enabled again, the notifier fires at once for what is waiting.
    if (!failed_) notifier_->setEnabled(true);
}

void WaylandConnection::flush()
{
    if (failed_) return;
    // EAGAIN means the socket is full: the rest stays in libwayland's buffer for a later flush, so
    // it is no failure.
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) fail();
}

// Waits until the compositor has handled the requests made so far. Event handlers run within this
// call, so callers must expect their state to change. Returns false once the connection has
// failed, be it here or earlier.
bool WaylandConnection::roundTrip()
{
    if (failed_) return false;
    if (wl_display_roundtrip(display_) < 0) {
        fail();
        return false;
    }
    // What its events asked for goes now, not with the next event.
    flush();
    return !failed_;
}

// Just the first failure is told: `failed_` is set before the signal and turns later calls away.
// The notifier goes off because a closed socket stays readable and would fire again and again. The
// display itself stays until the destructor.
void WaylandConnection::fail()
{
    if (failed_) return;
    failed_ = true;
    if (notifier_) notifier_->setEnabled(false);
    emit lost(failure(display_));
}

QString WaylandConnection::failure(wl_display* display)
{
    const wl_interface* interface = nullptr;
    uint32_t id = 0;
    const int error = wl_display_get_error(display);
    // A protocol error names the object it concerns: code 2 on wl_surface 14 reads "protocol error
    // 2 on wl_surface@14". The interface may be null, hence the substitute text.
    if (error == EPROTO) {
        const uint32_t code = wl_display_get_protocol_error(display, &interface, &id);
        return QStringLiteral("the Wayland compositor refused a request (protocol error %1 on %2@%3)")
            .arg(code)
            .arg(QString::fromLatin1(interface ? interface->name : "an unknown object"))
            .arg(id);
    }
    if (error == 0 || error == EPIPE || error == ECONNRESET) return QStringLiteral("the Wayland compositor went away");
    return QStringLiteral("the connection to the Wayland compositor failed: %1").arg(QString::fromLocal8Bit(std::strerror(error)));
}

}  // namespace lumora
