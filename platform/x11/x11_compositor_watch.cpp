#include "platform/x11/x11_compositor_watch.h"

#include "platform/x11/x11_connection.h"

namespace lumora {

X11CompositorWatch::X11CompositorWatch(std::shared_ptr<X11Connection> x11, QObject* parent)
    : CompositorWatch(parent), selection_(x11, "_NET_WM_CM_S" + QByteArray::number(x11->screenNumber()))
{
    connect(&selection_, &X11SelectionWatch::changed, this, &CompositorWatch::changed);
}

}  // namespace lumora
