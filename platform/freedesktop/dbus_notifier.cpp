#include "platform/freedesktop/dbus_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QGuiApplication>
#include <QStringList>
#include <QVariantMap>

namespace lumora {

void DBusNotifier::notify(const QString& summary, const QString& body, std::function<void(bool shown)> shown)
{
    if (!bus_.isConnected()) {
        if (shown) shown(false);
        return;
    }
    QDBusMessage message =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                       QStringLiteral("/org/freedesktop/Notifications"),
                                       QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    const QString entry = QGuiApplication::desktopFileName();
    if (!entry.isEmpty()) hints.insert(QStringLiteral("desktop-entry"), entry);
    const QString name = QGuiApplication::applicationDisplayName();
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the server's default)
    message << (name.isEmpty() ? QStringLiteral("Lumora") : name) << 0u << QStringLiteral("lumora")
            << summary << body << QStringList() << hints << -1;
    // A service that is installed but not yet running (D-Bus activation)
    // counts as on the bus; the bus answers at once when there is none.
    message.setAutoStartService(true);
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [shown = std::move(shown)](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        if (shown) shown(!call->isError());
    });
}

}  // namespace lumora
