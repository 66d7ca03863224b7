/*
 * Plays one sample through a shared server, holding the last voice started, with 0 for none.
 */
#include "sound/sound_player.h"

#include <algorithm>
#include <utility>

namespace lumora {

SoundPlayer::SoundPlayer(SoundServer& server, std::string sample) : server_(server), sample_(std::move(sample)) {}

void SoundPlayer::play()
{
    if (isPlaying()) return;
    ++plays_;
    voice_ = server_.play(sample_, volume_);
}

void SoundPlayer::stop()
{
    if (voice_ == 0) return;
    server_.stop(voice_);
    voice_ = 0;
}

void SoundPlayer::setVolume(double volume) { volume_ = std::clamp(volume, 0.0, 1.0); }

// A voice that ended by itself stays nonzero here, so the server is asked too.
bool SoundPlayer::isPlaying() const { return voice_ != 0 && server_.playing(voice_); }

}  // namespace lumora
