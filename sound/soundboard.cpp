#include "sound/soundboard.h"

#include "sound/sound_player.h"
#include "core/sound.h"

namespace lumora {

namespace {

constexpr double openerVolume = 0.48;  // linear, 0 to 1
constexpr double coinVolume = 0.42;
constexpr int coinPlayerCount = 4;

}  // namespace

Soundboard::Soundboard(QObject* parent) : QObject(parent) {}

Soundboard::~Soundboard() = default;

void Soundboard::start()
{
    playing_ = true;
    if (SoundPlayer* opener = openerPlayer()) {
        opener->setVolume(openerVolume);
        opener->play();
    }
}

void Soundboard::coin()
{
    if (!playing_) return;
    const auto& players = notes();
    if (players.empty()) return;
    SoundPlayer& player = *players[size_t(next_)];
    next_ = (next_ + 1) % int(players.size());
    player.stop();
    player.setVolume(coinVolume);
    player.play();
}

void Soundboard::end()
{
    if (!playing_) return;
    playing_ = false;
    if (opener_ && *opener_) (*opener_)->stop();
    if (notes_) {
        for (const auto& player : *notes_) player->stop();
    }
}

const SoundPlayer* Soundboard::opener() const { return opener_ ? opener_->get() : nullptr; }

int Soundboard::coinPlayers() const { return notes_ ? int(notes_->size()) : 0; }

const SoundPlayer* Soundboard::coinPlayer(int index) const
{
    if (index < 0 || index >= coinPlayers()) return nullptr;
    return (*notes_)[size_t(index)].get();
}

SoundPlayer* Soundboard::openerPlayer()
{
    if (!opener_) opener_ = SoundPlayer::make(wav(Sound::crackers));
    return opener_->get();
}

const std::vector<std::unique_ptr<SoundPlayer>>& Soundboard::notes()
{
    if (!notes_) {
        notes_.emplace();
        // Rendered once per player: each keeps its own samples.
        for (int i = 0; i < coinPlayerCount; ++i) {
            if (auto player = SoundPlayer::make(wav(Sound::coins))) notes_->push_back(std::move(player));
        }
    }
    return *notes_;
}

}  // namespace lumora
