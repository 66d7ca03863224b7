#pragma once

#include "core/fireworks.h"

#include <QImage>
#include <QWidget>

namespace lumora {

// One display's view of a fireworks show at the instant its player sets.
class FireworkView : public QWidget {
    Q_OBJECT
public:
    FireworkView(QSize size, Fireworks show, bool reduced, QWidget* parent = nullptr);

    const Fireworks& show() const { return show_; }
    bool reduced() const { return reduced_; }
    double elapsed() const { return elapsed_; }
    // Sets the show time of the next frame (seconds) and asks for it.
    void setElapsed(double elapsed);
    int framesPainted() const { return framesPainted_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Fireworks show_;
    bool reduced_;
    double elapsed_ = 0;
    // The frame is drawn into an image of our own: Ink::fireworks paints an
    // image's pixels directly, far faster than through a window's painter.
    QImage frame_;
    int framesPainted_ = 0;
};

}  // namespace lumora
