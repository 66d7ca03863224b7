#pragma once

#include "core/language.h"
#include "core/round.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

namespace lumora {

// The view in which one round is played: thirty frames a second from the
// monotonic clock, every click a catch attempt at the time of the frame on
// screen, and the round reported once, at 20 seconds or on Esc.
class RainView : public QWidget {
    Q_OBJECT
public:
    // `background`, when given, is painted under the rain in place of the
    // almost clear veil: the desktop's own picture, for X servers without a
    // compositor, where a translucent window would turn black.
    RainView(QSize size, Language language, bool reduced, Round round, QImage background = {},
             QWidget* parent = nullptr);

    std::function<void(Round)> onFinish;  // once, with the round as it ended
    std::function<void()> onCatch;        // after every catch

    // Starts the clock and the frame timer; once.
    void start();
    // Ends the timer and drops both callbacks; harmless when repeated.
    void stop();
    // Reports the round (Esc, 20 seconds, or a command from outside).
    void finish();
    // Shows the round at `elapsed` seconds: what each frame step does with
    // the clock's time; also drives the view without a clock.
    void setElapsed(double elapsed);

    // Paints `background` under the rain from now on (see the constructor).
    void setBackground(QImage background);
    // Cuts the view's window, frame by frame, to the envelopes on screen:
    // for a window that can be neither translucent nor backed by the
    // desktop's picture. Clicks beside the envelopes then reach the windows
    // below.
    void setShaped(bool shaped);
    bool isShaped() const { return shaped_; }
    // Where the envelopes are at `at` seconds.
    QRegion envelopeRegion(double at) const;

    const Round& round() const { return round_; }
    double elapsed() const { return elapsed_; }  // seconds, at the last frame
    bool reduced() const { return reduced_; }
    bool isRunning() const { return timer_.isActive(); }
    int framesPainted() const { return framesPainted_; }
    // What the next paint covers, in the view's points: the figures of the
    // frame on screen and of the frame to come. The veil between them never
    // changes, so only this is painted and sent to the X server.
    QRegion damage() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void step();
    void reshape();
    // Asks for the damage, or the whole view on the reference path.
    void requestFrame();
    // The accessible name with the catches so far, announced.
    void sayCount();

    QTimer timer_;
    QTimer spoken_;  // while running, a new count waits to be said
    size_t said_ = 0;
    Round round_;
    QElapsedTimer started_;
    double elapsed_ = 0;
    Language language_;
    bool reduced_;
    QImage background_;
    bool shaped_ = false;
    int framesPainted_ = 0;
    std::vector<QRectF> shown_;  // the figures' bounds on screen
    size_t countShown_ = 0;      // the catches the counter on screen tells
    bool fullRepaint_;           // the whole view every frame: the reference path
};

}  // namespace lumora
