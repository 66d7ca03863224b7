#include "overlays/firework_player.h"

#include "platform/accessible_role.h"

#include "overlays/desktop_picture.h"
#include "overlays/firework_view.h"
#include "overlays/presentation_policy.h"
#include "platform/platform.h"
#include "platform/seed.h"

#include <QCursor>

#include <vector>

namespace lumora {

namespace {

// Between a menu's closing and the still: the windows under the menu have
// repainted by then (ms); as for a round.
constexpr int kSettle = 200;

}  // namespace

FireworkPlayer::FireworkPlayer(Platform& platform, QObject* parent) : QObject(parent), platform_(platform)
{
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &FireworkPlayer::step);
    settle_.setSingleShot(true);
    settle_.setInterval(kSettle);
    connect(&settle_, &QTimer::timeout, this, [this] { begin(true); });
}

FireworkPlayer::~FireworkPlayer()
{
    for (OverlaySurface* overlay : overlays_) delete overlay;
}

bool FireworkPlayer::play(bool reduced)
{
    stop();
    refusal_ = Refusal::none;
    if (platform_.lock().isLocked()) {
        refusal_ = Refusal::locked;
        return false;
    }
    pending_.emplace(secureSeed());
    reduced_ = reduced;
    if (!PresentationPolicy::forDesktop(platform_.compositor().isPresent()).fireworksOverStill) {
        begin(false);
        return true;
    }
    // The stills come once the screen has settled; whether there will be
    // any is known now.
    for (const DisplayInfo& display : platform_.displays().list()) {
        if (!desktopPictureAvailable(display)) {
            pending_.reset();
            refusal_ = Refusal::noStill;
            return false;
        }
    }
    settle_.start();
    return true;
}

void FireworkPlayer::begin(bool overStill)
{
    if (!pending_) return;
    const Fireworks show = std::move(*pending_);
    pending_.reset();
    const QList<DisplayInfo> displays = platform_.displays().list();
    std::vector<QImage> stills;
    if (overStill) {
        // All taken before the first panel comes up, or that panel would be
        // in the next display's still.
        for (const DisplayInfo& display : displays) {
            stills.push_back(desktopPicture(display));
            // Gone in the moment since play(): no show rather than a black one.
            if (stills.back().isNull()) {
                emit finished();
                return;
            }
        }
    }
    for (qsizetype i = 0; i < displays.size(); ++i) {
        const DisplayInfo& display = displays[i];
        const auto kind = overStill ? OverlaySurface::Kind::covering : OverlaySurface::Kind::show;
        OverlaySurface* overlay = platform_.makeOverlay({display.visibleFrame, kind, &display, true});
        hideFromAccessibility(*overlay);
        auto* view = new FireworkView(display.visibleFrame.size(), show, reduced_,
                                      overStill ? std::move(stills[size_t(i)]) : QImage());
        connect(view, &FireworkView::stopAsked, this, &FireworkPlayer::stop);
        overlay->setContent(view);
        overlay->present();
        overlays_.append(overlay);
    }
    started_.start();
    // Half the frames with reduce motion; the show still lasts nine seconds (ms).
    timer_.setInterval(reduced_ ? 67 : 33);
    timer_.start();
    emit shown();
}

void FireworkPlayer::stop()
{
    const bool wasPlaying = isPlaying() || !overlays_.isEmpty();
    settle_.stop();
    pending_.reset();
    timer_.stop();
    for (OverlaySurface* overlay : std::as_const(overlays_)) {
        overlay->hide();
        overlay->deleteLater();
    }
    overlays_.clear();
    if (wasPlaying) emit finished();
}

void FireworkPlayer::takeKeyboard()
{
    OverlaySurface* chosen = nullptr;
    for (OverlaySurface* overlay : std::as_const(overlays_)) {
        if (overlay->kind() != OverlaySurface::Kind::covering) continue;
        if (!chosen || overlay->geometry().contains(QCursor::pos())) chosen = overlay;
    }
    if (chosen) chosen->takeKeyboard();
}

QList<FireworkView*> FireworkPlayer::views() const
{
    QList<FireworkView*> views;
    for (OverlaySurface* overlay : overlays_) {
        if (auto* view = qobject_cast<FireworkView*>(overlay->content())) views.append(view);
    }
    return views;
}

void FireworkPlayer::step()
{
    const double elapsed = double(started_.nsecsElapsed()) / 1e9;
    if (elapsed >= Fireworks::duration) {
        stop();
        return;
    }
    for (FireworkView* view : views()) view->setElapsed(elapsed);
}

}  // namespace lumora
