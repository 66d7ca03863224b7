#pragma once

#include "art/lanterns.h"
#include "platform/picture_stage.h"
#include "platform/server_pictures.h"

#include <QElapsedTimer>
#include <QImage>
#include <QRegion>
#include <QWidget>

#include <array>
#include <map>
#include <memory>
#include <vector>

namespace lumora {

// The cord and the row of swinging lanterns across the top of one display.
//
// Nothing is drawn while the lanterns swing: the cord is rasterised once,
// and each lantern figure once, upright, then turned into a fixed set of
// frames at evenly spaced angles of the swing. A coarse timer follows each
// lantern's swing (33 samples a period, linear between them) and shows the
// lanterns whose frame changed. Where the display server keeps pictures, the
// cord and every frame are sent to it once and a swing step is a copy and a
// composite there, confined to the pixels in which the two frames differ: no
// drawing here, no pixels sent. Where the panel offers a picture stage (the
// compositor's sub-surfaces), the panel holds the cord alone and every
// lantern is a sprite showing its frames, sent once: a step names the next
// frame, and waits while the compositor has not shown the last one (on a
// hidden display the strip then sleeps). Elsewhere the step repaints the
// lantern by copying its frame over the cord. Lanterns hang on whole
// points of the grid of PictureStage::grid, so every path shows the same
// picture.
class LanternStrip : public QWidget {
    Q_OBJECT
public:
    // Frames per lantern figure at 2× and above, evenly spaced over
    // −0.085 … 0.085 radians: neighbouring frames differ by 0.0053 radians,
    // about a pixel at the tassel's tip. Smaller scales take fewer frames,
    // still about a device pixel apart (17 at 1×): a step that moves less
    // than a pixel costs the server the same and shows nothing new.
    static constexpr int kFrames = 33;
    static int framesAt(qreal scale);
    // Samples of one swing, the first and the last equal.
    static constexpr int kSamples = 33;
    static constexpr double kSwing = 0.085;  // radians, the swing's amplitude
    // How often the swing is checked (ms): 8 checks a second. At 2× the
    // tassel's tip of the quickest lantern then moves about a point a step in
    // the middle of its swing, and less towards its ends. Each check wakes the
    // program once and costs the server the changed pixels of every lantern
    // that moved (measured, whole desktop with strips on a 2× and a 1× display:
    // 1.9 % of one core and 948 wake-ups a minute at 15 checks a second, 1.4 %
    // and 554 at 9, 1.17 % and 484 at 8). Fewer checks move more pixels each,
    // so the server's share falls more slowly than the count.
    static constexpr int kStepMs = 125;

    // `size` in points; `scale` device pixels per point of the display;
    // `pictures` (may be null) keeps the frames in the display server.
    LanternStrip(QSize size, bool reduced, qreal scale, ServerPictures* pictures = nullptr,
                 QWidget* parent = nullptr);
    ~LanternStrip() override;

    const std::vector<LanternAnchor>& anchors() const { return anchors_; }
    bool reduced() const { return reduced_; }

    // The swing of lantern `i` as shown: the anchor's angle sampled 33 times
    // per period, linear between samples. Seconds since the strip was made.
    double swingAngle(size_t i, double t) const;
    // The frame lantern `i` shows now, of frameCount().
    int frameIndex(size_t i) const { return shown_.at(i); }
    int frameCount() const { return frames_; }
    // Lantern repaints so far (one lantern redrawn once counts one), here
    // and in the display server.
    long long lanternRepaints() const { return lanternRepaints_; }
    // Whether swing steps are shown by the display server, or by the
    // compositor's sprites.
    bool showsInServer() const { return canvas_ != nullptr; }
    bool showsOnStage() const { return stage_ && stage_->live(); }
    // Every lantern shows the frame its swing asks for (on a stage a frame
    // may wait for the compositor).
    bool caughtUp() const { return wanted_ == shown_; }
    // Off the swing clock until the compositor takes frames again (its
    // display shows nothing).
    bool asleep() const { return asleep_; }

    // Shows every lantern as it hangs `seconds` after the strip was made,
    // and stops the clock: from here on the caller drives the swing.
    void showAt(double seconds);

    // The whole strip with every lantern upright, at the strip's scale: what
    // a window without a compositor is shaped to.
    QImage stillPicture() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // One figure's frames, shared by the strips of the same scale.
    struct Turned;
    static std::shared_ptr<const Turned> turned(double figureScale, qreal scale, int count);

    struct Lantern {
        LanternAnchor anchor;
        size_t figure = 0;       // index into figures_
        QPoint origin;           // device pixel of the frame's top-left corner
        QRect box;               // what its frames paint, in points
        int sprite = -1;         // on the stage
        std::array<double, kSamples> samples{};
    };

    void tick();
    // Shows the lanterns as they hang `seconds` after the strip was made.
    void swingTo(double seconds);
    // The canvas in the display server, made once the window is up; false
    // where there is none.
    bool serverReady();
    // Shows lantern `i`'s new frame in the server, over the cord and under
    // any neighbour that reaches into it.
    void showInServer(size_t i, int was);
    // The panel's stage with a sprite per lantern, made once the panel is
    // on screen; false where there is none.
    bool stageReady();
    // Shows the frames asked for on the stage as far as the compositor takes
    // them; sleeps while it takes none.
    void stepOnStage();
    void stageReadyForMore();
    // The panel paints every lantern's box again.
    void repaintLanterns();
    // What frame `k` of lantern `i` paints, in device pixels of the strip.
    QRect inkOf(size_t i, int k) const;
    // The pixels in which frames `a` and `b` of `figure` differ, in frame
    // pixels: row by row, from the first to the last pixel that differs.
    const QRegion& changed(size_t figure, int a, int b);
    // Copies `source` (device pixels of `image`) to device pixel `at`.
    void drawBands(QPainter& p, QPoint at, const QImage& image, const QRect& source) const;
    int frameFor(double angle) const;

    bool reduced_;
    qreal scale_;
    int frames_;
    std::vector<LanternAnchor> anchors_;
    std::vector<Lantern> lanterns_;
    std::vector<double> figureScales_;                   // per figure: the lanterns' scale
    std::vector<std::shared_ptr<const Turned>> figures_;  // per distinct lantern scale, frames_ each
    std::vector<std::map<int, QRegion>> changes_;  // per figure, by a × frames_ + b (a < b)
    std::vector<int> shown_;
    std::vector<int> wanted_;
    QImage cord_;
    QMetaObject::Connection tick_;  // to the clock all swinging strips share
    QElapsedTimer clock_;
    long long lanternRepaints_ = 0;

    ServerPictures* pictures_;
    bool fullRepaint_;                       // the reference path: always repaint here
    std::unique_ptr<PictureCanvas> canvas_;
    WId canvasWindow_ = 0;                   // the window the canvas draws on
    int cordPicture_ = -1;
    std::vector<std::vector<int>> framePictures_;  // per figure and frame: picture of its ink

    int grid_;                               // device pixels of the lanterns' grid
    std::vector<QRect> spriteBoxes_;         // per figure: its ink grown to the grid, frame pixels
    std::unique_ptr<PictureStage> stage_;
    bool stageRefused_ = false;
    bool asleep_ = false;                    // left the clock until the compositor shows more
};

}  // namespace lumora
