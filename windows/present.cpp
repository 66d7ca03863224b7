#include "windows/present.h"

#include "platform/window_helper.h"

#include <QWidget>
#include <QWindow>

namespace lumora {

void present(QWidget& window, WindowHelper* helper, const LaunchTokens* launch)
{
    if (!helper) {
        window.show();
        window.raise();
        window.activateWindow();
        return;
    }
    const LaunchTokens none;
    const LaunchTokens& tokens = launch ? *launch : none;
    // The platform window now, so the launch is named on it before it maps.
    window.winId();
    if (QWindow* handle = window.windowHandle()) helper->prepareLaunched(*handle, tokens);
    window.show();
    window.raise();
    if (QWindow* handle = window.windowHandle()) helper->activateLaunched(*handle, tokens);
}

}  // namespace lumora
