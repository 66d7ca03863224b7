#pragma once

#include "core/fireworks.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

#include <optional>

namespace lumora {

class FireworkView;
class OverlaySurface;
class Platform;

// Plays one fireworks show over every display at once: one panel per
// display, all painting the same show at the same instant from one timer,
// gone after nine seconds. On a composited desktop the panels are clear and
// click-through; without a compositor they paint the show over a still of
// their display taken as it starts, and any click on them or key ends it.
class FireworkPlayer : public QObject {
    Q_OBJECT
public:
    // Why a show did not start.
    enum class Refusal {
        none,
        locked,   // nothing of ours over a locked screen
        noStill,  // without a compositor, the display server gave no picture to play over
    };

    explicit FireworkPlayer(Platform& platform, QObject* parent = nullptr);
    ~FireworkPlayer() override;

    // A new show on every display, replacing one still playing; true when
    // it starts, else refusal() says why. Without a compositor the panels
    // come up once the screen has settled (a menu that just closed is gone
    // from the still); the show counts as playing from this call on.
    bool play(bool reduced);
    // Ends the show now; harmless when idle.
    void stop();
    // Gives the keyboard to the panel under the pointer, so a key ends a
    // show over a still; nothing for a clear show. The owner asks, unless
    // the keyboard belongs to a round.
    void takeKeyboard();

    bool isPlaying() const { return timer_.isActive() || settle_.isActive(); }
    Refusal refusal() const { return refusal_; }
    const QList<OverlaySurface*>& overlays() const { return overlays_; }
    QList<FireworkView*> views() const;
    int interval() const { return timer_.interval(); }  // ms between frames

signals:
    // The panels of a new show are up: the desktop stacks them below its
    // decorations and the round.
    void shown();
    // The show ended, by itself, through stop() or by the user's click or key.
    void finished();

private:
    void begin(bool overStill);
    void step();

    Platform& platform_;
    QList<OverlaySurface*> overlays_;
    QTimer timer_;
    QTimer settle_;  // until the stills are taken
    QElapsedTimer started_;
    Refusal refusal_ = Refusal::none;
    // The show to begin and its flag, while the screen settles.
    std::optional<Fireworks> pending_;
    bool reduced_ = false;
};

}  // namespace lumora
