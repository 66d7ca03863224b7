#include "platform/wayland/wayland_window_helper.h"

#include <QEvent>
#include <QWindow>

namespace lumora {

namespace {

// Qt's Wayland platform (6.4) activates a window with the token in
// XDG_ACTIVATION_TOKEN, and clears the variable, when it has the
// compositor's xdg_activation_v1; it offers no public call that takes a
// token. The variable holds it only for the call, so no later window, and
// no program Lumora starts, gets a stale one.
void activateWith(QWindow& window, const QByteArray& token)
{
    qputenv("XDG_ACTIVATION_TOKEN", token);
    window.requestActivate();
    qunsetenv("XDG_ACTIVATION_TOKEN");
}

// Waits for the window's first exposure, then activates it with the
// token once. It goes with the window, and the token with it.
class ActivateWhenExposed final : public QObject {
public:
    ActivateWhenExposed(QWindow& window, QByteArray token) : QObject(&window), window_(window), token_(std::move(token))
    {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &window_ && event->type() == QEvent::Expose && window_.isExposed()) {
            window_.removeEventFilter(this);
            // After Qt has handled the exposure and committed the surface.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    activateWith(window_, token_);
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWindow& window_;
    QByteArray token_;
};

}  // namespace

void WaylandWindowHelper::activateLaunched(QWindow& window, const LaunchTokens& launch)
{
    if (launch.activationToken.isEmpty()) {
        window.requestActivate();
    } else if (window.isExposed()) {
        activateWith(window, launch.activationToken);
    } else {
        new ActivateWhenExposed(window, launch.activationToken);
    }
}

}  // namespace lumora
