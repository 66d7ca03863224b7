#include "sound/sound_server.h"

#include "core/unique_fd.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>
#include <pulse/scache.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>
#include <pulse/volume.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include <sys/eventfd.h>
#include <unistd.h>

namespace lumora {

namespace {

using Clock = std::chrono::steady_clock;

// How long a sound asked for waits for a server to connect and take the
// samples: a local server needs a few milliseconds.
constexpr auto connectWait = std::chrono::seconds(2);
// Time between attempts to reach a lost server, doubling up to the last.
constexpr std::chrono::seconds retryFirst{1}, retryLast{30};
// How long closing waits for the server to cut off what is still sounding,
// and in all for the loop's thread to come back: libpulse may block in it
// (a FIFO at its cookie's path, a hung network home), and quitting must not.
constexpr auto closeWait = std::chrono::milliseconds(250);
constexpr auto closeGrace = std::chrono::milliseconds(500);

// What a mixer shows for Lumora: the desktop entry's id and icon.
constexpr const char* applicationName = "Lumora";
constexpr const char* iconName = "lumora";

struct Proplist {
    pa_proplist* list = pa_proplist_new();
    Proplist() = default;
    Proplist(const Proplist&) = delete;
    Proplist& operator=(const Proplist&) = delete;
    ~Proplist() { pa_proplist_free(list); }
    Proplist& set(const char* key, const std::string& value)
    {
        pa_proplist_sets(list, key, value.c_str());
        return *this;
    }
};

void release(pa_operation* operation)
{
    if (operation) pa_operation_unref(operation);
}

}  // namespace

// The whole client of the sound server: libpulse's threaded main loop, its
// connection and the voices asked for. Everything of libpulse lives on the
// loop's thread. The main thread only changes the shared state under
// `mutex` and wakes the thread through an eventfd, so it never waits for
// the server, nor for the loop's lock.
struct SoundServer::Client {
    enum class Stage { waiting, sent, sounding };
    struct VoiceState {
        std::string name;
        double volume = 1;
        Stage stage = Stage::waiting;
        bool stopWanted = false;
        uint32_t index = PA_INVALID_INDEX;  // the server's sink input
        Clock::time_point asked;
        Clock::time_point until;  // it cannot be sounding after this
    };

    struct Upload {
        Client* loop;
        pa_context* context;
        std::string name;
        std::shared_ptr<const Pcm> pcm;
        bool finished = false;
    };

    explicit Client(std::string address);
    ~Client();

    // Any thread.
    void wake();

    // The loop's thread.
    static void woken(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self);
    static void retryDue(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
    static void contextChanged(pa_context* context, void* self);
    static void subscribed(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* self);
    static void uploadChanged(pa_stream* stream, void* upload);
    static void started(pa_context* context, uint32_t index, void* self);
    static void killed(pa_context* context, int success, void* self);
    void kill(uint32_t index);
    bool settled() const { return voices.empty() && kills == 0; }
    bool running() const { return wakeEvent != nullptr; }
    bool wanted() const
    {
        std::lock_guard lock(mutex);
        return std::any_of(voices.begin(), voices.end(), [](const auto& entry) { return !entry.second.stopWanted; });
    }
    void process();
    void connect();
    void lost();
    void retryLater();
    void upload(const std::string& name, std::shared_ptr<const Pcm> pcm);

    const std::string address;

    // Shared with the main thread.
    mutable std::mutex mutex;
    std::map<std::string, std::shared_ptr<const Pcm>> samples;
    std::map<Voice, VoiceState> voices;
    Voice last = 0;
    Status status;
    int kills = 0;  // asked of the server, not yet confirmed
    bool leaving = false;  // the owner closes: connect no more
    bool back = false;     // the thread has seen `leaving` in its loop, not stuck in libpulse
    std::condition_variable changed;

    // The loop's thread only (and the destructor, once it has stopped).
    pa_threaded_mainloop* mainloop = nullptr;
    pa_mainloop_api* api = nullptr;
    UniqueFd wakeFd;
    pa_io_event* wakeEvent = nullptr;
    pa_time_event* retry = nullptr;
    std::chrono::seconds retryDelay = retryFirst;
    pa_context* context = nullptr;
    std::vector<pa_context*> retired;  // failed; released outside their callbacks
    bool ready = false;
    bool closing = false;
    std::set<std::string> uploaded, uploading;  // on this connection
    std::deque<Voice> awaitingStart;  // the server answers in the order asked
};

SoundServer::Client::Client(std::string address_) : address(std::move(address_))
{
    wakeFd.reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    mainloop = pa_threaded_mainloop_new();
    if (!mainloop || !wakeFd) return;
    pa_threaded_mainloop_set_name(mainloop, "lumora-sound");
    api = pa_threaded_mainloop_get_api(mainloop);
    wakeEvent = api->io_new(api, wakeFd.get(), PA_IO_EVENT_INPUT, &Client::woken, this);
    if (pa_threaded_mainloop_start(mainloop) < 0) {
        api->io_free(wakeEvent);
        wakeEvent = nullptr;
        return;
    }
    wake();
}

SoundServer::Client::~Client()
{
    if (mainloop) {
        pa_threaded_mainloop_stop(mainloop);
        // The thread is gone: what it owned is released here.
        closing = true;
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        for (pa_context* old : retired) pa_context_unref(old);
        if (wakeEvent) api->io_free(wakeEvent);
        if (retry) api->time_free(retry);
        pa_threaded_mainloop_free(mainloop);
    }
}

void SoundServer::Client::wake()
{
    if (!wakeEvent) return;
    const uint64_t one = 1;
    // Cannot fail but by overflowing the counter, which wakes the loop all the same.
    [[maybe_unused]] const ssize_t written = write(wakeFd.get(), &one, sizeof one);
}

void SoundServer::Client::woken(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self)
{
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(fd, &count, sizeof count);
    auto* loop = static_cast<Client*>(self);
    bool leaving = false;
    {
        std::lock_guard lock(loop->mutex);
        leaving = loop->leaving;
    }
    // A sound is asked for: a server that is gone is looked for now.
    if (!loop->context && loop->wanted() && !leaving) loop->connect();
    // A connection still on its way could block in libpulse later on (its
    // cookie is read once the socket answers): given up before saying the
    // thread is free to stop.
    if (leaving && loop->context && !loop->ready) loop->lost();
    loop->process();
    if (!leaving) return;
    {
        std::lock_guard lock(loop->mutex);
        loop->back = true;
    }
    loop->changed.notify_all();
}

void SoundServer::Client::retryDue(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self)
{
    static_cast<Client*>(self)->connect();
}

void SoundServer::Client::connect()
{
    for (pa_context* old : retired) pa_context_unref(old);
    retired.clear();
    if (context || closing) return;
    {
        std::lock_guard lock(mutex);
        if (leaving) return;
    }
    if (retry) api->time_restart(retry, nullptr);

    Proplist properties;
    properties.set(PA_PROP_APPLICATION_NAME, applicationName)
        .set(PA_PROP_APPLICATION_ID, LUMORA_APP_ID)
        .set(PA_PROP_APPLICATION_ICON_NAME, iconName);
    context = pa_context_new_with_proplist(api, applicationName, properties.list);
    if (!context) {
        retryLater();
        return;
    }
    pa_context_set_state_callback(context, &Client::contextChanged, this);
    pa_context_set_subscribe_callback(context, &Client::subscribed, this);
    // No server of our own: the desktop starts it, or it is not there.
    if (pa_context_connect(context, address.empty() ? nullptr : address.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) <
        0) {
        lost();
    }
}

void SoundServer::Client::contextChanged(pa_context* context, void* self)
{
    auto* loop = static_cast<Client*>(self);
    if (context != loop->context) return;
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
        loop->ready = true;
        loop->retryDelay = retryFirst;
        loop->uploaded.clear();
        loop->uploading.clear();
        loop->awaitingStart.clear();
        // Voices end on the server; their end is seen as the removal of their sink input.
        release(pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr));
        {
            std::lock_guard lock(loop->mutex);
            loop->status.connected = true;
            ++loop->status.connections;
        }
        loop->process();
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        loop->lost();
        break;
    default:
        break;
    }
}

// The server is gone, or never came: what it was playing went with it.
void SoundServer::Client::lost()
{
    if (context) {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        retired.push_back(context);
        context = nullptr;
    }
    ready = false;
    uploaded.clear();
    uploading.clear();
    awaitingStart.clear();
    {
        std::lock_guard lock(mutex);
        status.connected = false;
        std::erase_if(voices, [](const auto& entry) { return entry.second.stage != Stage::waiting; });
        kills = 0;
    }
    changed.notify_all();
    retryLater();
}

void SoundServer::Client::retryLater()
{
    if (closing) return;
    timeval when;
    pa_timeval_add(pa_gettimeofday(&when), pa_usec_t(std::chrono::microseconds(retryDelay).count()));
    if (retry) {
        api->time_restart(retry, &when);
    } else {
        retry = api->time_new(api, &when, &Client::retryDue, this);
    }
    retryDelay = std::min(retryDelay * 2, retryLast);
}

void SoundServer::Client::upload(const std::string& name, std::shared_ptr<const Pcm> pcm)
{
    const pa_sample_spec format{PA_SAMPLE_S16LE, pcm->rate, pcm->channels};
    Proplist properties;
    properties.set(PA_PROP_MEDIA_ROLE, "event").set(PA_PROP_EVENT_ID, name).set(PA_PROP_MEDIA_NAME, name);
    // The stream's name becomes the sample's.
    pa_stream* stream = pa_stream_new_with_proplist(context, name.c_str(), &format, nullptr, properties.list);
    if (!stream) return;
    uploading.insert(name);
    auto job = std::make_unique<Upload>(Upload{this, context, name, std::move(pcm)});
    pa_stream_set_state_callback(stream, &Client::uploadChanged, job.get());
    if (pa_stream_connect_upload(stream, job->pcm->samples.size()) < 0) {
        // Failed at once: no callback comes.
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_unref(stream);
        uploading.erase(name);
        return;
    }
    job.release();  // the stream's callback owns it from here and ends it with the stream
}

void SoundServer::Client::uploadChanged(pa_stream* stream, void* data)
{
    auto* job = static_cast<Upload*>(data);
    Client* loop = job->loop;
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        // The server asked for the whole sample at once.
        if (pa_stream_write(stream, job->pcm->samples.data(), job->pcm->samples.size(), nullptr, 0,
                            PA_SEEK_RELATIVE) == 0 &&
            pa_stream_finish_upload(stream) == 0) {
            job->finished = true;
        } else {
            pa_stream_disconnect(stream);
        }
        return;
    case PA_STREAM_TERMINATED:
    case PA_STREAM_FAILED: {
        const std::unique_ptr<Upload> ended(job);
        const bool stored = ended->finished && pa_stream_get_state(stream) == PA_STREAM_TERMINATED;
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_unref(stream);
        // A stream of a connection since lost says nothing of the current one.
        const bool current = ended->context == loop->context && !loop->closing;
        const std::string name = ended->name;
        if (!current) return;
        loop->uploading.erase(name);
        if (!stored) return;
        loop->uploaded.insert(name);
        {
            std::lock_guard lock(loop->mutex);
            ++loop->status.uploads;
        }
        loop->process();
        return;
    }
    default:
        return;
    }
}

void SoundServer::Client::started(pa_context* context, uint32_t index, void* self)
{
    auto* loop = static_cast<Client*>(self);
    if (context != loop->context || loop->awaitingStart.empty()) return;
    const Voice voice = loop->awaitingStart.front();
    loop->awaitingStart.pop_front();
    bool kill = false;
    {
        std::lock_guard lock(loop->mutex);
        auto it = loop->voices.find(voice);
        if (it == loop->voices.end()) return;
        if (index == PA_INVALID_INDEX) {
            ++loop->status.dropped;
            loop->voices.erase(it);
        } else {
            ++loop->status.started;
            if (it->second.stopWanted) {
                ++loop->status.stopped;
                loop->voices.erase(it);
                // Counted with the erase, under one lock: closing must not
                // see "settled" while the kill is still to be sent.
                ++loop->kills;
                kill = true;
            } else {
                it->second.stage = Stage::sounding;
                it->second.index = index;
            }
        }
    }
    if (kill) loop->kill(index);
    loop->changed.notify_all();
}

// The kill was counted in `kills` when its voice was erased.
void SoundServer::Client::kill(uint32_t index)
{
    pa_operation* operation = context ? pa_context_kill_sink_input(context, index, &Client::killed, this) : nullptr;
    if (operation) {
        release(operation);
        return;
    }
    {
        std::lock_guard lock(mutex);
        if (kills > 0) --kills;
    }
    changed.notify_all();
}

void SoundServer::Client::killed(pa_context* context, int, void* self)
{
    auto* loop = static_cast<Client*>(self);
    if (context != loop->context) return;
    {
        std::lock_guard lock(loop->mutex);
        if (loop->kills > 0) --loop->kills;
    }
    loop->changed.notify_all();
}

void SoundServer::Client::subscribed(pa_context* context, pa_subscription_event_type_t type, uint32_t index,
                                   void* self)
{
    auto* loop = static_cast<Client*>(self);
    if (context != loop->context) return;
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT ||
        (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_REMOVE) {
        return;
    }
    std::lock_guard lock(loop->mutex);
    auto it = std::find_if(loop->voices.begin(), loop->voices.end(), [&](const auto& entry) {
        return entry.second.stage == Stage::sounding && entry.second.index == index;
    });
    if (it == loop->voices.end()) return;
    ++loop->status.finished;
    loop->voices.erase(it);
    loop->changed.notify_all();
}

// Takes what the main thread asked for to the server: uploads the samples
// it lacks, starts the voices whose sample it holds, cuts off the stopped.
void SoundServer::Client::process()
{
    if (closing) return;
    std::vector<std::pair<std::string, std::shared_ptr<const Pcm>>> toUpload;
    std::vector<std::pair<Voice, VoiceState>> toStart;
    std::vector<uint32_t> toKill;
    {
        std::lock_guard lock(mutex);
        const Clock::time_point now = Clock::now();
        for (auto it = voices.begin(); it != voices.end();) {
            VoiceState& voice = it->second;
            if (voice.stopWanted && voice.stage != Stage::sent) {
                if (voice.stage == Stage::sounding) {
                    toKill.push_back(voice.index);
                    ++status.stopped;
                    ++kills;
                }
                it = voices.erase(it);
            } else if (voice.stage == Stage::waiting && now - voice.asked > connectWait) {
                ++status.dropped;
                it = voices.erase(it);
            } else if (now > voice.until) {
                // Its end was never reported; it cannot be sounding any more.
                it = voices.erase(it);
            } else {
                ++it;
            }
        }
        if (ready) {
            for (const auto& [name, pcm] : samples) {
                if (!uploaded.contains(name) && !uploading.contains(name)) toUpload.emplace_back(name, pcm);
            }
            for (auto& [id, voice] : voices) {
                if (voice.stage != Stage::waiting || !uploaded.contains(voice.name)) continue;
                voice.stage = Stage::sent;
                toStart.emplace_back(id, voice);
            }
        }
    }
    for (const uint32_t index : toKill) kill(index);
    for (auto& [name, pcm] : toUpload) upload(name, std::move(pcm));
    for (const auto& [id, voice] : toStart) {
        Proplist properties;
        properties.set(PA_PROP_MEDIA_ROLE, "event").set(PA_PROP_EVENT_ID, voice.name).set(PA_PROP_MEDIA_NAME,
                                                                                           voice.name);
        pa_operation* operation = pa_context_play_sample_with_proplist(
            context, voice.name.c_str(), nullptr, pa_sw_volume_from_linear(voice.volume), properties.list,
            &Client::started, this);
        if (operation) {
            awaitingStart.push_back(id);
            release(operation);
            continue;
        }
        std::lock_guard lock(mutex);
        ++status.dropped;
        voices.erase(id);
    }
    changed.notify_all();
}

SoundServer::SoundServer(std::string address) : client_(std::make_unique<Client>(std::move(address))) {}

namespace {

// Clients whose thread did not come back in time: left as they are, never
// freed, so nothing the thread still uses goes away under it. The process
// ends with them.
std::vector<SoundServer::Client*>& abandoned()
{
    static auto* clients = new std::vector<SoundServer::Client*>;
    return *clients;
}

}  // namespace

// What still sounds is cut off first: a sound the server was asked for
// lives on the server after its client is gone. A server that does not
// confirm at once is not waited for, nor a thread that libpulse holds.
SoundServer::~SoundServer()
{
    const Clock::time_point start = Clock::now();
    std::unique_lock lock(client_->mutex);
    client_->leaving = true;
    for (auto& [id, voice] : client_->voices) voice.stopWanted = true;
    lock.unlock();
    client_->wake();
    lock.lock();
    if (!client_->running()) return;
    client_->changed.wait_until(lock, start + closeWait, [this] { return client_->settled(); });
    const bool back = client_->changed.wait_until(lock, start + closeGrace, [this] { return client_->back; });
    lock.unlock();
    if (!back) abandoned().push_back(client_.release());
}

void SoundServer::add(const std::string& name, Pcm pcm)
{
    {
        std::lock_guard lock(client_->mutex);
        client_->samples[name] = std::make_shared<const Pcm>(std::move(pcm));
    }
    client_->wake();
}

SoundServer::Voice SoundServer::play(const std::string& name, double volume)
{
    Voice id = 0;
    {
        std::lock_guard lock(client_->mutex);
        // No thread would ever take it to a server, nor let it go.
        if (!client_->running()) {
            ++client_->status.dropped;
            return 0;
        }
        id = ++client_->last;
        Client::VoiceState voice;
        voice.name = name;
        voice.volume = std::clamp(volume, 0.0, 1.0);
        voice.asked = Clock::now();
        auto found = client_->samples.find(name);
        const double seconds = found == client_->samples.end() ? 0 : found->second->seconds();
        // Waiting, then playing, then the server's own delay.
        voice.until = voice.asked + connectWait +
                      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds + 1));
        client_->voices.emplace(id, std::move(voice));
    }
    client_->wake();
    return id;
}

void SoundServer::stop(Voice voice)
{
    {
        std::lock_guard lock(client_->mutex);
        auto it = client_->voices.find(voice);
        if (it == client_->voices.end() || it->second.stopWanted) return;
        it->second.stopWanted = true;
    }
    client_->wake();
}

bool SoundServer::playing(Voice voice) const
{
    std::lock_guard lock(client_->mutex);
    auto it = client_->voices.find(voice);
    if (it == client_->voices.end() || it->second.stopWanted) return false;
    const Clock::time_point now = Clock::now();
    if (it->second.stage == Client::Stage::waiting) return now - it->second.asked <= connectWait;
    return now <= it->second.until;
}

SoundServer::Status SoundServer::status() const
{
    std::lock_guard lock(client_->mutex);
    return client_->status;
}

}  // namespace lumora
