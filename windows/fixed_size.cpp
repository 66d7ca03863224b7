/*
 * An event filter owned by the window passes its native handle to the helper at each show or
 * resize event.
 */
#include "windows/fixed_size.h"

#include "platform/window_helper.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace lumora {

namespace {

class FixedSizeKeeper : public QObject {
public:
    FixedSizeKeeper(QWidget& window, WindowHelper& helper) : QObject(&window), helper_(helper) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::Resize) {
            // The handle is null until the native window exists; such an event is skipped.
            if (QWindow* handle = static_cast<QWidget*>(watched)->windowHandle()) helper_.fixSize(*handle);
        }
        // False lets the window still handle the event itself.
        return false;
    }

private:
    WindowHelper& helper_;
};

}  // namespace

void keepFixedSize(QWidget& window, WindowHelper& helper)
{
    window.installEventFilter(new FixedSizeKeeper(window, helper));
}

}  // namespace lumora
