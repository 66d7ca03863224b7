#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QSet>
#include <QString>

#include <cstdint>
#include <memory>

struct wl_compositor;
struct wl_display;
struct wl_keyboard;
struct wl_output;
struct wl_pointer;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct wl_surface;
struct wp_fractional_scale_manager_v1;
struct wl_subcompositor;
struct wp_viewporter;
struct org_kde_plasma_window_management;
struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_layer_shell_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

class QSocketNotifier;
class QTimer;

// Handed out as it is, never looked into.
Q_DECLARE_OPAQUE_POINTER(wl_output*)

namespace lumora {

// One output as the compositor describes it: its name and logical place
// from xdg-output, its integer scale from wl_output.
struct WaylandOutput {
    uint32_t global = 0;
    wl_output* output = nullptr;
    zxdg_output_v1* xdg = nullptr;
    QString name;
    QRect logical;
    QSize pixels;  // the current mode
    int scale = 1;
    bool described = false;  // a first "done" arrived
    class WaylandConnection* connection = nullptr;
};

// Where the pointer and keyboard of the seat go for one of our surfaces.
class WaylandInput {
public:
    virtual ~WaylandInput() = default;
    // `button` is the Linux input code (BTN_LEFT…); positions in the
    // surface's logical coordinates.
    virtual void pointerButton(QPointF position, uint32_t button, bool pressed) = 0;
    virtual void pointerMotion(QPointF position) = 0;
    // `key` is the Linux input code (KEY_ESC = 1…), whatever the layout.
    virtual void key(uint32_t key, bool pressed) = 0;
    virtual void keyboardFocus(bool entered) = 0;
};

// Our own connection to the Wayland compositor, beside Qt's (which may be
// XWayland's X11 or none at all): the layer-shell surfaces, the outputs and
// the window list belong to it. Events are read as the socket says, or,
// while a caller holds them, at its own pace.
class WaylandConnection final : public QObject {
    Q_OBJECT
public:
    // None without a compositor (WAYLAND_DISPLAY, or `socket`) or when it
    // offers no layer shell: overlays cannot be made there.
    static std::shared_ptr<WaylandConnection> open(const char* socket = nullptr);
    // Whether a compositor answers and offers the layer shell, from a short
    // connection of its own (no event loop needed).
    struct Offer {
        bool answered = false;
        bool layerShell = false;
    };
    static Offer probe(const char* socket = nullptr);
    ~WaylandConnection() override;

    wl_compositor* compositor() const { return compositor_; }
    wl_shm* shm() const { return shm_; }
    // Null where the compositor offers no sub-surfaces.
    wl_subcompositor* subcompositor() const { return subcompositor_; }
    zwlr_layer_shell_v1* layerShell() const { return layerShell_; }
    wp_viewporter* viewporter() const { return viewporter_; }
    wp_fractional_scale_manager_v1* fractionalScale() const { return fractionalScale_; }
    // The window lists, bound on the first call (null where not offered):
    // the caller adds its listener at once, before the next dispatch, for
    // the windows that are open already are announced on binding.
    zwlr_foreign_toplevel_manager_v1* toplevels();
    // KWin's window list, given to programs whose desktop entry asks for it.
    org_kde_plasma_window_management* plasmaWindows();

    // The outputs described so far, in the order the compositor announced them.
    QList<const WaylandOutput*> outputs() const;
    const WaylandOutput* output(wl_output* output) const;
    const WaylandOutput* outputNamed(const QString& name) const;
    // The output one of our surfaces last took a click or key on, or null.
    wl_output* lastInputOutput() const { return lastInputOutput_; }

    // `interactive`: the surface takes clicks or keys, which are read at
    // once (no hold while one is up).
    void setInput(wl_surface* surface, WaylandInput* input, bool interactive = false);
    void setSurfaceOutput(wl_surface* surface, wl_output* output);
    // Sends what was asked so far; never dispatches.
    void flush();
    // Waits until the compositor has answered everything asked so far.
    bool roundTrip();
    // The caller comes back within `ms` and calls readNow(): until then
    // the socket wakes nobody. Its answers to a step (buffers given back,
    // frames shown) then cost no wake-up of their own. Ignored while an
    // interactive surface is up; after `ms` without a call the socket is
    // read as it says again.
    void holdReads(int ms);
    // Reads and dispatches what has arrived, without waiting; nothing from
    // inside a dispatch.
    void readNow();
    // Why `display`'s connection failed, in one line: the compositor went,
    // or it refused a request (the protocol error, its interface and object).
    static QString failure(wl_display* display);

signals:
    // An output came, went or changed its place, size or scale: once per
    // batch of events, queued, never from inside a dispatch.
    void outputsChanged();
    // `output` is going now: forget it before its proxy is destroyed.
    void outputRemoved(wl_output* output);
    // The connection failed (the compositor went away or refused a request
    // of ours): nothing made on it works any more. `why` in one line.
    void lost(const QString& why);

private:
    WaylandConnection() = default;
    void dispatch();
    void endHold();
    void fail();
    void outputsChangedLater();
    void dropOutput(WaylandOutput* output);
    void releasePointer();
    void releaseKeyboard();

    // The C listeners reach us through these.
    static void global(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version);
    static void globalRemove(void* data, wl_registry*, uint32_t name);
    void addOutput(uint32_t name, uint32_t version);
    void describeOutput(WaylandOutput* output);
    void outputDone(WaylandOutput* output);
    void seatCapabilities(uint32_t capabilities);
    void noteInput(wl_surface* surface);

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    wl_subcompositor* subcompositor_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    zwlr_layer_shell_v1* layerShell_ = nullptr;
    zxdg_output_manager_v1* xdgOutputs_ = nullptr;
    wp_viewporter* viewporter_ = nullptr;
    wp_fractional_scale_manager_v1* fractionalScale_ = nullptr;
    zwlr_foreign_toplevel_manager_v1* toplevels_ = nullptr;
    org_kde_plasma_window_management* plasmaWindows_ = nullptr;
    QList<WaylandOutput*> outputs_;
    QHash<wl_surface*, WaylandInput*> inputs_;
    QHash<wl_surface*, wl_output*> surfaceOutputs_;
    wl_surface* pointerFocus_ = nullptr;
    wl_surface* keyboardFocus_ = nullptr;
    QPointF pointerAt_;
    wl_output* lastInputOutput_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* holdEnd_ = nullptr;
    QSet<wl_surface*> interactive_;
    bool dispatching_ = false;
    bool failed_ = false;
    bool outputsChangeQueued_ = false;
    struct Global {
        uint32_t name = 0;
        uint32_t version = 0;
    };
    Global toplevelsGlobal_;
    Global plasmaGlobal_;

    friend struct WaylandListeners;
};

}  // namespace lumora
