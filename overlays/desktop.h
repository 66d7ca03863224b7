#pragma once

#include "overlays/firework_player.h"
#include "overlays/presentation_policy.h"
#include "core/couplet.h"
#include "core/language.h"
#include "core/round.h"
#include "platform/displays.h"
#include "platform/overlay_surface.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace lumora {

class LanternStrip;
class Platform;
class RainView;

// Everything Lumora puts over the user's displays: the decorations (lantern
// strips and couplet scrolls), the one round, and the fireworks through its
// player. The controller owns one for the whole run.
//
//     Desktop desktop(*platform);
//     desktop.decorate(true, Couplet::make("…", "…"), Language::english);
//     if (auto display = desktop.screen())
//         desktop.play(*display, language, [] { chime(); }, [](Round r) { showCard(r); });
class Desktop : public QObject {
    Q_OBJECT
public:
    explicit Desktop(Platform& platform, QObject* parent = nullptr);
    ~Desktop() override;

    // Replaces every decoration: lantern strips across the top of every
    // display when `lanterns` is set, the couplet's two scrolls on every
    // display when one is given, shaped or still as the compositor allows.
    // In full screen or while the session is locked nothing is hung and the
    // round and fireworks stop. The desktop never re-hangs by itself: its
    // owner calls this again on every change that matters (displays,
    // compositor, lock, full screen, reduce motion, the festival day).
    void decorate(bool lanterns, std::optional<Couplet> couplet, Language language);
    // Replaces the couplet scrolls only, as decorate() would hang them; the
    // lantern strips stay as they are (and keep their swing), and so does a
    // scroll whose text, language and place are the same. For a couplet or
    // language edited while everything else is unchanged.
    void hangScrolls(std::optional<Couplet> couplet, Language language);
    // Follows the displays to how they are now, with what was last hung:
    // a display as it was keeps its decorations, and a round on it goes on;
    // one that changed (place, size, scale) or came is decorated anew, one
    // that went is cleared, and a round on a display that changed or went
    // ends without its card (roundInterrupted). The fireworks, one show over
    // every display, stop. Nothing at all while the displays are as they
    // were. For the displays' change signal.
    void followDisplays();
    // Starts a round over `display`'s visible frame unless one runs, the
    // system is in full screen or the session is locked. `caught` after
    // every catch; `finish` once, with the round, at 20 seconds or on Esc.
    // Without a compositor the window comes up once the screen has settled
    // (a menu that just closed is gone from the picture under the rain);
    // the round counts as running from this call on.
    void play(const DisplayInfo& display, Language language, std::function<void()> caught,
              std::function<void(Round)> finish);
    // Ends the round now without calling its `finish`; nothing when idle.
    void stopRain();
    // The round's `finish`, as Esc would: the menu's "Finish rain".
    void finishRain();
    // Stops the round and the fireworks and takes every decoration down.
    void close();

    // The display under the pointer, else the primary one, else none.
    std::optional<DisplayInfo> screen() const;
    FireworkPlayer& fireworkPlayer() { return fireworkPlayer_; }
    // Whether a round runs.
    bool running() const { return rain_ != nullptr; }

    // The decoration panels in the order they were made: couplet scrolls
    // display by display (left line before right), then lantern strips.
    const QList<OverlaySurface*>& decorations() const { return decorations_; }
    // The running round's view and panel, or null.
    RainView* rain() const { return rain_; }
    OverlaySurface* interactive() const { return interactive_; }

    // How the overlays are shown now.
    PresentationPolicy policy() const;

signals:
    // The round's window lost the keyboard focus to another application
    // (not to a passing keyboard grab): the owner ends the round without a
    // card (stopRain).
    void roundLostFocus();
    // The desktop discarded the round itself, without a card: the window
    // manager closed or minimised its window, the compositor went away, or
    // the session was locked. No `finish` follows; the owner stops sounds.
    void roundInterrupted();

private:
    bool hidden() const;
    void takeDownDecorations();
    // What a scroll shows and where: one that stays the same is kept.
    struct Scroll {
        QRect frame;
        QString text;
        Language language;
        friend bool operator==(const Scroll&, const Scroll&) = default;
    };
    // Appends the couplet's scrolls, taking any of `kept` (with their
    // `keys`) that already show the same.
    void hangCouplet(const DisplayInfo& display, const Couplet& couplet, Language language,
                     const PresentationPolicy& policy, QList<OverlaySurface*>* kept = nullptr,
                     QList<Scroll>* keys = nullptr);
    void hangLanterns(const DisplayInfo& display, const PresentationPolicy& policy);
    // Shows a new decoration panel for `display`, or drops it when shaped
    // to nothing.
    bool hang(OverlaySurface* decoration, const DisplayInfo& display, const QImage& picture,
              const PresentationPolicy& policy);
    void drop(OverlaySurface* decoration);
    void interruptRound();
    void compositorChanged(bool present);
    void lockChanged(bool locked);
    void showRound(const DisplayInfo& display);
    // Puts our windows in their order on the display server.
    void restack();

    Platform& platform_;
    FireworkPlayer fireworkPlayer_;
    QList<OverlaySurface*> decorations_;
    qsizetype scrolls_ = 0;  // how many of decorations_, from the front, are scrolls
    QList<Scroll> scrollKeys_;  // what those scrolls show
    QHash<const OverlaySurface*, DisplayInfo> hungOn_;  // each decoration's display, as it was then
    // What the last decorate() or hangScrolls() asked for.
    struct Asked {
        bool lanterns = false;
        std::optional<Couplet> couplet;
        Language language = Language::english;
    } asked_;
    QList<DisplayInfo> seen_;  // the displays as they were when last followed
    std::optional<DisplayInfo> roundOn_;  // the running round's display
    QPointer<OverlaySurface> interactive_;
    QPointer<RainView> rain_;
};

}  // namespace lumora
