#pragma once

class QWidget;

namespace lumora {

class WindowHelper;
struct LaunchTokens;

// Shows a new top-level `window` raised, and asks for the focus: with the
// tokens of `launch` when a launch asked for it (the window manager reads
// them as it maps the window), else as Qt asks. Without `helper`, Qt's way.
//
//     present(*window, helper_, launch);
void present(QWidget& window, WindowHelper* helper, const LaunchTokens* launch);

}  // namespace lumora
