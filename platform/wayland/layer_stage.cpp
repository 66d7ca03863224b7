/*
 * Shows small animated pictures as Wayland sub-surfaces above a parent surface, so that changing a
 * frame only attaches another ready-made buffer. keep() puts a set of frames into shared memory
 * and sprite() places one of them; after the parent's commit parentCommitted() frees the sprites
 * to change on their own through show(). Each change waits for the compositor's frame callback,
 * and ready() tells the caller when to try again. Stages share frame sets through a registry of
 * weak pointers, and lose() gives everything back, after which keep(), sprite() and show() refuse.
 */
#include "platform/wayland/layer_stage.h"

#include "core/unique_fd.h"
#include "platform/wayland/wayland_connection.h"

#include "wayland_protocols/viewporter.h"

#include <wayland-client.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <map>
#include <utility>

namespace lumora {

// One set of frames in one piece of shared memory, a buffer per frame,
// never written again after it is made.
struct LayerStage::Pool {
    // Keeps the connection alive until the destructor body has destroyed the buffers, since
    // members are released after it.
    std::shared_ptr<WaylandConnection> connection;
    QSize size;  // device pixels of each frame
    uchar* memory = nullptr;
    size_t bytes = 0;
    // Indexed by frame number.
    std::vector<wl_buffer*> buffers;

    ~Pool()
    {
        for (wl_buffer* b : buffers) wl_buffer_destroy(b);
        if (memory) munmap(memory, bytes);
    }
};

namespace {

// How long the compositor's answers may wait for the next step (ms).
constexpr int kStepAnswers = 500;

using Pools = std::map<std::pair<QString, qreal>, std::weak_ptr<LayerStage::Pool>>;

Pools& pools()
{
    // Weak entries: a set lives as long as some stage holds it. Expired entries stay until a
    // lose() sweeps them out.
    static Pools kept;
    return kept;
}

// Expects at least one frame and equal sizes, both checked by keep(). Returns null when the memory
// cannot be had.
std::shared_ptr<LayerStage::Pool> makePool(const std::shared_ptr<WaylandConnection>& connection,
                                          const std::vector<QImage>& frames)
{
    const QSize size = frames.front().size();
    const int stride = size.width() * 4;
    const size_t frameBytes = size_t(stride) * size_t(size.height());
    const size_t bytes = frameBytes * frames.size();
    // wl_shm takes sizes and offsets as signed 32-bit numbers. A 512x512 frame needs 1,048,576
    // bytes, so 2047 of them fit and 2048 are refused.
    if (bytes == 0 || bytes > size_t(INT32_MAX)) return nullptr;
    // Needed only within this function: libwayland duplicates the descriptor for its request, and
    // the mapping does not depend on it. A new memfd is empty, so it must be sized before its
    // pages can be touched.
    const UniqueFd fd(memfd_create("lumora-frames", MFD_CLOEXEC));
    if (!fd || ftruncate(fd.get(), off_t(bytes)) < 0) {
        qWarning("lumora: no memory for %zu frames: %s", frames.size(), std::strerror(errno));
        return nullptr;
    }
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (memory == MAP_FAILED) {
        qWarning("lumora: no memory for %zu frames: %s", frames.size(), std::strerror(errno));
        return nullptr;
    }
    // From here the pool owns the mapping and unmaps it when the last stage lets go.
    auto pool = std::make_shared<LayerStage::Pool>();
    pool->connection = connection;
    pool->size = size;
    pool->memory = static_cast<uchar*>(memory);
    pool->bytes = bytes;
    wl_shm_pool* shm = wl_shm_create_pool(connection->shm(), fd.get(), int32_t(bytes));
    for (size_t k = 0; k < frames.size(); ++k) {
        // Four bytes a pixel leave no padding at the line ends, so the image's lines match the
        // stride. Frame k starts at k * frameBytes: for 60x60 pixels, frame 2 at 28,800.
        const QImage frame = frames[k].convertToFormat(QImage::Format_ARGB32_Premultiplied);
        uchar* to = pool->memory + k * frameBytes;
        for (int y = 0; y < size.height(); ++y) std::memcpy(to + y * stride, frame.constScanLine(y), size_t(stride));
        pool->buffers.push_back(wl_shm_pool_create_buffer(shm, int32_t(k * frameBytes), size.width(), size.height(),
                                                          stride, WL_SHM_FORMAT_ARGB8888));
    }
    // The buffers keep the shared memory in use on the compositor's side, so the pool object can
    // go at once.
    wl_shm_pool_destroy(shm);
    return pool;
}

}  // namespace

// libwayland stores the listener's address, not a copy, hence the static storage. The data pointer
// is a Sprite, whose address holds because sprites_ keeps each one in its own allocation.
struct LayerStageListeners {
    static constexpr wl_callback_listener frame{
        [](void* data, wl_callback*, uint32_t) {
            auto* sprite = static_cast<LayerStage::Sprite*>(data);
            sprite->stage->frameDone(*sprite);
        },
    };
};

LayerStage::LayerStage(std::shared_ptr<WaylandConnection> connection, wl_surface* parent, qreal scale, bool viewport)
    : connection_(std::move(connection)), parent_(parent), scale_(scale), grid_(grid(scale)), viewport_(viewport)
{
}

LayerStage::~LayerStage()
{
    lose();
}

int LayerStage::keep(const QString& key, const std::vector<QImage>& frames)
{
    // The test for a zero grid must come before the divisions by it below.
    if (!live_ || frames.empty() || grid_ == 0) return -1;
    const QSize size = frames.front().size();
    if (size.isEmpty() || size.width() % grid_ || size.height() % grid_) return -1;
    for (const QImage& f : frames) {
        if (f.size() != size) return -1;
    }
    std::weak_ptr<Pool>& known = pools()[{key, scale_}];
    std::shared_ptr<Pool> pool = known.lock();
    // Only size and count are compared, not pixels: while a set is alive, the same key brings back
    // its old pictures. Different pictures therefore need a different key.
    if (!pool || pool->size != size || pool->buffers.size() != frames.size()) {
        pool = makePool(connection_, frames);
        if (!pool) return -1;
        known = pool;
    }
    // The handle is an index into this stage's own list, so keeping the same key twice gives two
    // handles on one shared pool.
    sets_.push_back(std::move(pool));
    return int(sets_.size()) - 1;
}

int LayerStage::sprite(int set, int frame, QPoint at)
{
    if (!live_ || set < 0 || set >= int(sets_.size())) return -1;
    const Pool& pool = *sets_[size_t(set)];
    if (frame < 0 || frame >= int(pool.buffers.size())) return -1;
    // Sub-surface positions are whole points. At scale 1.5 with a grid of 3, device pixel 6
    // becomes point 4, while pixel 7 would fall between points and is refused.
    if (at.x() % grid_ || at.y() % grid_) return -1;
    auto s = std::make_unique<Sprite>();
    s->stage = this;
    s->set = set;
    s->frame = frame;
    s->at = at;
    s->surface = {wl_compositor_create_surface(connection_->compositor()), wl_surface_destroy};
    wl_surface* surface = s->surface.get();
    s->subsurface = {wl_subcompositor_get_subsurface(connection_->subcompositor(), surface, parent_),
                     wl_subsurface_destroy};
    // Clicks go through to the window below, as through the strip.
    wl_region* none = wl_compositor_create_region(connection_->compositor());
    // An empty region accepts no input; the surface copies it, so it can be destroyed straight
    // away.
    wl_surface_set_input_region(surface, none);
    wl_region_destroy(none);
    // Whole points: grid-aligned device pixels.
    wl_subsurface_set_position(s->subsurface.get(), int(std::lround(at.x() / scale_)), int(std::lround(at.y() / scale_)));
    // The viewport states the size in points, which allows fractional scales: 60 pixels at 1.5
    // show as 40 points. The buffer scale used otherwise is a whole number.
    if (viewport_) {
        s->viewport = {wp_viewporter_get_viewport(connection_->viewporter(), surface), wp_viewport_destroy};
        wp_viewport_set_destination(s->viewport.get(), int(std::lround(pool.size.width() / scale_)),
                                    int(std::lround(pool.size.height() / scale_)));
    } else {
        wl_surface_set_buffer_scale(surface, int(std::lround(scale_)));
    }
    // Synchronised until the parent's next commit places it: it appears
    // with the parent's picture that leaves its box to it.
    wl_surface_attach(surface, pool.buffers[size_t(frame)], 0, 0);
    wl_surface_damage_buffer(surface, 0, 0, pool.size.width(), pool.size.height());
    wl_surface_commit(surface);
    sprites_.push_back(std::move(s));
    return int(sprites_.size()) - 1;
}

// True means the sprite has been given `frame`, or had it already; false means the call was
// invalid or came too early, and nothing changed.
bool LayerStage::show(int sprite, int frame)
{
    if (!live_ || sprite < 0 || sprite >= int(sprites_.size())) return false;
    Sprite& s = *sprites_[size_t(sprite)];
    const Pool& pool = *sets_[size_t(s.set)];
    if (frame < 0 || frame >= int(pool.buffers.size())) return false;
    if (frame == s.frame) return true;
    // One change in flight at a time. After show(0, 1), a show(0, 2) is refused until the callback
    // has arrived.
    if (!s.desync || s.callback) return false;
    wl_surface* surface = s.surface.get();
    wl_surface_attach(surface, pool.buffers[size_t(frame)], 0, 0);
    wl_surface_damage_buffer(surface, 0, 0, pool.size.width(), pool.size.height());
    // Has to be requested before the commit, as the callback belongs to the state that commit
    // applies.
    s.callback = {wl_surface_frame(surface), wl_callback_destroy};
    wl_callback_add_listener(s.callback.get(), &LayerStageListeners::frame, &s);
    wl_surface_commit(surface);
    s.frame = frame;
    return true;
}

void LayerStage::catchUp()
{
    if (live_) connection_->readNow();
}

void LayerStage::flush()
{
    if (!live_) return;
    connection_->flush();
    // The caller's next step reads the answers (a step is well under this);
    // a caller that stops stepping is answered at once again after it.
    connection_->holdReads(kStepAnswers);
}

// To be called after the parent's commit, which applies the position and first frame of new
// sprites. Later calls find those already desynchronised, so ready() is emitted only when there
// were new ones.
void LayerStage::parentCommitted()
{
    bool changed = false;
    for (auto& s : sprites_) {
        if (s->desync) continue;
        wl_subsurface_set_desync(s->subsurface.get());
        s->desync = true;
        changed = true;
    }
    if (changed) emit ready();
}

void LayerStage::frameDone(Sprite& sprite)
{
    // Clearing the callback is what lets show() accept the next frame.
    sprite.callback.reset();
    // Not from inside the dispatch of a step's catchUp().
    QMetaObject::invokeMethod(this, &LayerStage::ready, Qt::QueuedConnection);
}

void LayerStage::lose()
{
    if (!live_) return;
    live_ = false;
    // Sub-surfaces before their surfaces, the frames after every user.
    for (auto& s : sprites_) {
        // The callback goes first, because its listener holds a bare pointer to the sprite about
        // to be freed.
        s->callback.reset();
        s->viewport.reset();
        s->subsurface.reset();
        s->surface.reset();
    }
    sprites_.clear();
    sets_.clear();
    // Drops the entries whose last holder was this stage; sets still used by another stage remain.
    for (auto it = pools().begin(); it != pools().end();) it = it->second.expired() ? pools().erase(it) : std::next(it);
    connection_->flush();
}

std::vector<LayerStage::Shown> LayerStage::shown() const
{
    std::vector<Shown> result;
    for (const auto& s : sprites_) {
        const Pool& pool = *sets_[size_t(s->set)];
        const int stride = pool.size.width() * 4;
        // Reads the frame last handed to the compositor from Lumora's own mapping, not from the
        // screen.
        const uchar* bits = pool.memory + size_t(s->frame) * size_t(stride) * size_t(pool.size.height());
        // The QImage only borrows the mapped memory, so copy() is needed for the result to outlive
        // the pool.
        result.push_back({s->at, QImage(bits, pool.size.width(), pool.size.height(), stride,
                                        QImage::Format_ARGB32_Premultiplied)
                                     .copy()});
    }
    return result;
}

// Counts over all stages, skipping expired entries that have not been swept yet.
int LayerStage::setsAlive()
{
    int alive = 0;
    for (const auto& [key, pool] : pools()) alive += pool.expired() ? 0 : 1;
    return alive;
}

}  // namespace lumora
