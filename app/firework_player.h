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

    // A new show on every display, replacing one still playing. Without a
    // compositor the panels would be black, so no show is put up then.
    void play(bool reduced);
    // Ends the show now; harmless when idle.
    void stop();

    bool isPlaying() const { return timer_.isActive(); }
    const QList<Overlay*>& overlays() const { return overlays_; }
    QList<FireworkView*> views() const;
    int interval() const { return timer_.interval(); }  // ms between frames

signals:
    // The panels of a new show are up: the desktop lifts its decorations
    // back over them.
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
