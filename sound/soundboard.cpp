/*
 * Turns the events of a round into playback. start() sets the flag that coin() and end() check, so
 * a chime outside a round does nothing. The server connection, the opener and the chime players
 * are built by their accessors on first use, then reused by later rounds. This state has no lock,
 * so calls must not overlap across threads.
 */
#include "sound/soundboard.h"

#include "core/sound.h"
#include "sound/pcm.h"
#include "sound/sound_player.h"
#include "sound/sound_server.h"

#include <string>

namespace lumora {

namespace {

constexpr double openerVolume = 0.48;  // linear, 0 to 1
constexpr double coinVolume = 0.42;
constexpr int coinPlayerCount = 4;

// The name of the effect in the sound server's cache, which all clients share.
std::string sampleName(Sound sound) { return "lumora-" + std::string(name(sound)); }

}  // namespace

Soundboard::Soundboard(QObject* parent) : QObject(parent) {}

Soundboard::Soundboard(std::string address, QObject* parent) : QObject(parent), address_(std::move(address)) {}

// Defined here, where the held types are complete. Members go in reverse order, so the players are
// destroyed before the server they were given.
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
    // Empty when the WAV was refused; going on would index nothing and divide by zero below.
    if (players.empty()) return;
    SoundPlayer& player = *players[size_t(next_)];
    // With 4 players next_ runs 0, 1, 2, 3, 0: a fifth quick chime cuts off the first.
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

SoundServer& Soundboard::connection()
{
    if (!server_) server_ = std::make_unique<SoundServer>(address_);
    return *server_;
}

SoundPlayer* Soundboard::openerPlayer()
{
    if (!opener_) {
        // Filled with null before reading, so a refused WAV is not read again.
        opener_.emplace();
        if (std::optional<Pcm> pcm = readWav(wav(Sound::crackers))) {
            connection().add(sampleName(Sound::crackers), std::move(*pcm));
            *opener_ = std::make_unique<SoundPlayer>(connection(), sampleName(Sound::crackers));
        }
    }
    return opener_->get();
}

const std::vector<std::unique_ptr<SoundPlayer>>& Soundboard::notes()
{
    if (!notes_) {
        notes_.emplace();
        // One sample in the server's cache; the players are its voices.
        if (std::optional<Pcm> pcm = readWav(wav(Sound::coins))) {
            connection().add(sampleName(Sound::coins), std::move(*pcm));
            for (int i = 0; i < coinPlayerCount; ++i) {
                notes_->push_back(std::make_unique<SoundPlayer>(connection(), sampleName(Sound::coins)));
            }
        }
    }
    return *notes_;
}

}  // namespace lumora
