#pragma once

#include "art/fireworks.h"
#include "core/fireworks.h"

#include <QImage>
#include <QWidget>

#include <optional>

namespace lumora {

// One display's view of a fireworks show at the instant its player sets.
// Clear around the bursts and click-through; or, given a still of the
// desktop (without a compositor), painted over that still and taking clicks
// and keys, each of which asks for the show to end.
class FireworkView : public QWidget {
    Q_OBJECT
public:
    FireworkView(QSize size, Fireworks show, bool reduced, QImage still = {}, QWidget* parent = nullptr);

    const Fireworks& show() const { return show_; }
    bool reduced() const { return reduced_; }
    double elapsed() const { return elapsed_; }
    // Sets the show time of the next frame (seconds) and asks for it: only
    // the tiles the bursts touched in this frame or the last are repainted
    // and sent to the X server.
    void setElapsed(double elapsed);
    int framesPainted() const { return framesPainted_; }
    const QImage& still() const { return still_; }

signals:
    // A click or a key on a view over a still: the user wants the show over.
    void stopAsked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The frame at elapsed_ in canvas_ (made anew for a new size or
    // scale); returns what changed, in points.
    QRegion drawFrame();

    Fireworks show_;
    bool reduced_;
    QImage still_;  // under the show; null on a composited desktop
    double elapsed_ = 0;
    double drawn_ = -1;  // the show time canvas_ holds; -1 for none
    // The frames are drawn into an image of our own: Ink paints an image's
    // pixels directly, far faster than through a window's painter.
    std::optional<Ink::FireworksCanvas> canvas_;
    bool fullRepaint_;  // the reference path: every frame whole
    QImage frame_;      // its canvas
    int framesPainted_ = 0;
};

}  // namespace lumora
