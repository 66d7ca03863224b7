#include "overlays/firework_player.h"

#include "overlays/firework_view.h"
#include "overlays/overlay.h"
#include "overlays/presentation_policy.h"
#include "core/fireworks.h"
#include "platform/platform.h"
#include "platform/seed.h"

namespace lumora {

FireworkPlayer::FireworkPlayer(Platform& platform, QObject* parent) : QObject(parent), platform_(platform)
{
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &FireworkPlayer::step);
}

FireworkPlayer::~FireworkPlayer()
{
    for (Overlay* overlay : overlays_) delete overlay;
}

bool FireworkPlayer::play(bool reduced)
{
    stop();
    const auto policy = PresentationPolicy::forDesktop(platform_.compositor().isPresent());
    if (!policy.fireworks || platform_.lock().isLocked()) return false;
    const Fireworks show(secureSeed());
    for (const DisplayInfo& display : platform_.displays().list()) {
        auto* overlay = new Overlay(display.visibleFrame, Overlay::Kind::clickThrough, display.screen,
                                    &platform_.windows());
        overlay->setContent(new FireworkView(display.visibleFrame.size(), show, reduced));
        overlay->present();
        overlays_.append(overlay);
    }
    started_.start();
    // Half the frames with reduce motion; the show still lasts nine seconds (ms).
    timer_.setInterval(reduced ? 67 : 33);
    timer_.start();
    emit shown();
    return true;
}

void FireworkPlayer::stop()
{
    const bool wasPlaying = timer_.isActive() || !overlays_.isEmpty();
    timer_.stop();
    for (Overlay* overlay : std::as_const(overlays_)) {
        overlay->hide();
        overlay->deleteLater();
    }
    overlays_.clear();
    if (wasPlaying) emit finished();
}

QList<FireworkView*> FireworkPlayer::views() const
{
    QList<FireworkView*> views;
    for (Overlay* overlay : overlays_) {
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
