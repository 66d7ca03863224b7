#pragma once

#include <QObject>
#include <QString>

namespace lumora {

// Whether the desktop session Lumora shows on is still there: a Wayland
// compositor that goes away (killed, crashed, logged out) ends it, even where
// its XWayland lives on a while and would leave Lumora an orphan. On X11 Qt
// itself ends the program with its X connection.
class SessionWatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // Once: the session is gone, `why` in one line for the log.
    void ended(const QString& why);
};

}  // namespace lumora
