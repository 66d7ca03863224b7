#pragma once

#include <QObject>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumora {

class SoundPlayer;
class SoundServer;

// The round's sounds: the firecracker burst when a round starts and a coin
// chime for every catch. Four chime players take turns, so quick catches
// ring together instead of cutting each other off. The sound server is
// reached at the first round with sound on; the players are made on first
// use and kept for good.
class Soundboard : public QObject {
    Q_OBJECT
public:
    explicit Soundboard(QObject* parent = nullptr);
    // Plays through the sound server at `address` (a PulseAudio server
    // string) instead of the desktop's.
    explicit Soundboard(std::string address, QObject* parent = nullptr);
    ~Soundboard() override;

    // Begins the round's sounds with the firecrackers; only when the user
    // has sound on.
    void start();
    // One chime for a catch; nothing unless the round's sounds are on.
    void coin();
    // Silences everything and closes the round's sounds.
    void end();

    bool isPlaying() const { return playing_; }
    // The chime player for the next catch.
    int next() const { return next_; }
    // The players made so far: none before their first use.
    const SoundPlayer* opener() const;
    int coinPlayers() const;
    const SoundPlayer* coinPlayer(int index) const;
    // The connection to the sound server: none before the first start().
    const SoundServer* server() const { return server_.get(); }

private:
    SoundServer& connection();
    SoundPlayer* openerPlayer();
    const std::vector<std::unique_ptr<SoundPlayer>>& notes();

    std::string address_;
    std::unique_ptr<SoundServer> server_;
    std::optional<std::vector<std::unique_ptr<SoundPlayer>>> notes_;
    std::optional<std::unique_ptr<SoundPlayer>> opener_;  // holds null when the sound was refused
    int next_ = 0;
    bool playing_ = false;
};

}  // namespace lumora
