#pragma once

#include <QObject>

#include <memory>
#include <optional>
#include <vector>

namespace lumora {

class SoundPlayer;

// The round's sounds: the firecracker burst when a round starts and a coin
// chime for every catch. Four chime players take turns, so quick catches
// ring together instead of cutting each other off. The players are made on
// first use and kept for good.
class Soundboard : public QObject {
    Q_OBJECT
public:
    explicit Soundboard(QObject* parent = nullptr);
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

private:
    SoundPlayer* openerPlayer();
    const std::vector<std::unique_ptr<SoundPlayer>>& notes();

    std::optional<std::vector<std::unique_ptr<SoundPlayer>>> notes_;
    std::optional<std::unique_ptr<SoundPlayer>> opener_;  // holds null when the sound was refused
    int next_ = 0;
    bool playing_ = false;
};

}  // namespace lumora
