#pragma once

#include "platform/notifier.h"

#include <QDBusConnection>

namespace lumora {

// org.freedesktop.Notifications.Notify on the session bus, sent without
// waiting for an answer, so a hung service never holds up the program.
class DBusNotifier final : public Notifier {
public:
    explicit DBusNotifier(QDBusConnection bus) : bus_(std::move(bus)) {}

    void notify(const QString& summary, const QString& body) override;

private:
    QDBusConnection bus_;
};

}  // namespace lumora
