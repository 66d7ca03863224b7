/*
 * Reports on the XEmbed tray of the connection's screen by leaving the tracking to an
 * X11SelectionWatch, whose change signal sets off its own.
 */
#include "platform/x11/x11_tray_watch.h"

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_selection_watch.h"

namespace lumora {

X11TrayWatch::X11TrayWatch(std::shared_ptr<X11Connection> x11, QObject* parent)
    : TrayWatch(parent),
      selection_(std::make_unique<X11SelectionWatch>(x11, "_NET_SYSTEM_TRAY_S" + QByteArray::number(x11->screenNumber())))
{
    connect(selection_.get(), &X11SelectionWatch::changed, this, &TrayWatch::changed);
}

// Defined here because unique_ptr needs the complete X11SelectionWatch to delete it.
X11TrayWatch::~X11TrayWatch() = default;

bool X11TrayWatch::xembedTray() const
{
    return selection_->owned();
}

}  // namespace lumora
