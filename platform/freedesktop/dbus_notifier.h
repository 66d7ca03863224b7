#pragma once

#include "platform/notifier.h"

#include <QDBusConnection>
#include <QObject>

namespace lumora {

// org.freedesktop.Notifications.Notify on the session bus, sent without
// waiting for an answer, so a hung service never holds up the program. The
// notice names the application's desktop entry, so the desktop shows it
// under Lumora's name and icon.
class DBusNotifier final : public QObject, public Notifier {
    Q_OBJECT
public:
    explicit DBusNotifier(QDBusConnection bus) : bus_(std::move(bus)) {}

    void notify(const QString& summary, const QString& body, std::function<void(bool shown)> shown = {}) override;

private:
    QDBusConnection bus_;
};

}  // namespace lumora
