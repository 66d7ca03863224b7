#pragma once

#include "sound/sound_server.h"

#include <string>

namespace lumora {

// One voice of a sample in the sound server's cache, at a volume of its
// own. Several players of one sample sound together: the server mixes them.
class SoundPlayer {
public:
    SoundPlayer(SoundServer& server, std::string sample);

    // Starts the sample from its beginning; does nothing while it sounds.
    void play();
    // Cuts the sound off at once.
    void stop();
    // Linear, 0 (silent) to 1 (as recorded); heard from the next play().
    void setVolume(double volume);

    bool isPlaying() const;
    double volume() const { return volume_; }
    const std::string& sample() const { return sample_; }
    // How many times play() set the sound going.
    int plays() const { return plays_; }

private:
    SoundServer& server_;
    std::string sample_;
    double volume_ = 1;
    int plays_ = 0;
    SoundServer::Voice voice_ = 0;
};

}  // namespace lumora
