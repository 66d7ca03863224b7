#pragma once

class QWidget;

namespace lumora {

class WindowHelper;

// Keeps asking the window manager to offer no resizing, minimising or
// maximising for a window of fixed size. Qt writes its own hints again
// whenever the window's size limits change (its layout settling as it is
// shown, a longer text), so they are asked again after each showing and
// resizing. `helper` outlives `window`.
//
//     keepFixedSize(*window, platform.windows());
void keepFixedSize(QWidget& window, WindowHelper& helper);

}  // namespace lumora
