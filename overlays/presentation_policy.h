#pragma once

#include <QtGlobal>

namespace lumora {

// LUMORA_FULL_REPAINT=1: every overlay made from now on paints and sends
// each frame whole, the reference the optimised paths are compared and
// measured against. Builds with the test hooks only: a shipped Lumora reads
// no switch of the tests or the bench.
inline bool fullRepaintAsked()
{
#ifdef LUMORA_TEST_HOOKS
    return qEnvironmentVariableIntValue("LUMORA_FULL_REPAINT") == 1;
#else
    return false;
#endif
}

// How the overlays are shown, decided in one place from whether a
// compositor runs. Without one a translucent window is black wherever it
// should be clear, so every overlay is either cut to what it paints or
// paints the desktop's own picture under itself.
struct PresentationPolicy {
    bool composited = true;
    // Decorations are cut to their opaque pixels (XShape).
    bool shapeDecorations = false;
    // Lanterns hang still: a moving shape would be re-cut on every frame.
    bool lanternsStill = false;
    // The round paints the desktop's own picture under the rain (or, when
    // that cannot be had, cuts its window to the envelopes).
    bool roundBackground = false;
    // Fireworks play over a still of each display taken as they start, in
    // windows that take clicks and keys, any of which ends the show early.
    // Cut to shape instead, a show would re-cut up to a full display 15 to
    // 30 times a second and make every window below repaint as often.
    bool fireworksOverStill = false;

    static PresentationPolicy forDesktop(bool composited)
    {
        return {composited, !composited, !composited, !composited, !composited};
    }
};

}  // namespace lumora
