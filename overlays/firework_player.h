#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

#include <optional>

namespace lumora {

class FireworkView;
class Overlay;
class Platform;

// Plays one fireworks show over every display at once: one click-through
// panel per display, all painting the same show at the same instant from
// one timer, gone after nine seconds.
class FireworkPlayer : public QObject {
    Q_OBJECT
public:
    explicit FireworkPlayer(Platform& platform, QObject* parent = nullptr);
    ~FireworkPlayer() override;

    // A new show on every display, replacing one still playing; true when
    // it started. None starts (and any show playing ends) without a
    // compositor, where the panels would be black, or while the session is
    // locked: the caller then knows the show was not seen.
    bool play(bool reduced);
    // Ends the show now; harmless when idle.
    void stop();

    bool isPlaying() const { return timer_.isActive(); }
    const QList<Overlay*>& overlays() const { return overlays_; }
    QList<FireworkView*> views() const;
    int interval() const { return timer_.interval(); }  // ms between frames

signals:
    // The panels of a new show are up: the desktop stacks them below its
    // decorations and the round.
    void shown();
    // The show ended, by itself or through stop().
    void finished();

private:
    void step();

    Platform& platform_;
    QList<Overlay*> overlays_;
    QTimer timer_;
    QElapsedTimer started_;
};

}  // namespace lumora
