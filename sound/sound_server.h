#pragma once

#include "sound/pcm.h"

#include <cstdint>
#include <memory>
#include <string>

namespace lumora {

// The desktop's sound server (PulseAudio, or PipeWire's PulseAudio
// server), reached from a thread of its own: every call returns at once,
// whatever the server does. Samples are uploaded to the server's sample
// cache once per connection and played there by name, so the server mixes
// overlapping sounds itself. A server that goes away is looked for again
// in the background, and at once when a sound is asked for.
class SoundServer {
public:
    // One playing of a sample; 0 is none.
    using Voice = uint64_t;

    struct Status {
        bool connected = false;
        int connections = 0;  // times a server answered
        int uploads = 0;      // samples stored in a server's cache
        int started = 0;      // voices the server started
        int finished = 0;     // voices that played to their end
        int stopped = 0;      // voices cut off by stop()
        int dropped = 0;      // voices no server started in time
    };

    // `address`: a PulseAudio server string ("unix:/path/to/socket"); empty
    // for the desktop's own.
    explicit SoundServer(std::string address = {});
    // Returns within half a second: a thread that libpulse holds longer
    // is left behind, and ends with the process.
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // Keeps `pcm` as the sample `name`, uploaded to every server from now on.
    void add(const std::string& name, Pcm pcm);
    // Plays the sample `name` at `volume` (linear, 0 to 1). Asked while no
    // server is ready, it waits for one a moment and is dropped after that:
    // a late sound is worse than none.
    Voice play(const std::string& name, double volume);
    // Cuts the voice off at once.
    void stop(Voice voice);
    // Whether the voice is waiting for the server or sounding.
    bool playing(Voice voice) const;

    Status status() const;

    // The whole client: libpulse's loop on its own thread and what it
    // shares with the caller's thread.
    struct Client;

private:
    std::unique_ptr<Client> client_;
};

}  // namespace lumora
