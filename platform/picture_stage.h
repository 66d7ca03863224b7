#pragma once

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QString>

#include <cmath>

#include <vector>

namespace lumora {

// Pictures the compositor keeps and shows as they are over a panel, each
// sprite in a box of its own: showing another of a sprite's pictures
// draws nothing and sends no pixels, only which picture. Places and sizes
// are whole multiples of the panel's point grid (grid()), so every
// picture lands on whole device pixels unscaled.
class PictureStage : public QObject {
    Q_OBJECT
public:
    ~PictureStage() override = default;

    // The smallest number of device pixels, at `scale`, that is also a
    // whole number of points (1 at 1×, 2 at 2×, 3 at 1.5×); 0 when none is
    // below 8 points.
    static int grid(qreal scale);

    // Keeps `frames` (premultiplied ARGB, one size, at the stage's scale)
    // in the compositor; stages of the same scale that keep the same `key`
    // share them. A handle, or -1 when refused.
    virtual int keep(const QString& key, const std::vector<QImage>& frames) = 0;
    // A sprite showing frame `frame` of `set` with its top-left corner at
    // device pixel `at` of the panel, over the sprites made before it; -1
    // when refused.
    virtual int sprite(int set, int frame, QPoint at) = 0;
    // Shows `frame` on `sprite`. False while the compositor has not shown
    // the sprite's last frame yet: `ready` follows when it has.
    virtual bool show(int sprite, int frame) = 0;
    // Takes in what the compositor said since the last step, which a stage
    // may leave unread until then: call before a step's shows.
    virtual void catchUp() {}
    // Sends what was asked so far.
    virtual void flush() = 0;
    // The sprites are still over the panel: it is up, at the same scale.
    virtual bool live() const = 0;

signals:
    // A sprite's last frame is on screen: it takes a new one.
    void ready();
};

inline int PictureStage::grid(qreal scale)
{
    for (int points = 1; points < 8; ++points) {
        const double pixels = points * scale;
        if (pixels >= 1 && std::abs(pixels - std::round(pixels)) < 1e-6) return int(std::lround(pixels));
    }
    return 0;
}

}  // namespace lumora
