/*
 * Sends a desktop notification over D-Bus without waiting for an answer; with no bus connection
 * the text is silently dropped.
 */
#include "platform/dbus_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>

namespace lumora {

void DBusNotifier::notify(const QString& summary, const QString& body)
{
    if (!bus_.isConnected()) return;
    // The argument types make up the call's D-Bus signature: 0u must stay unsigned and -1 a signed
    // int.
    QDBusMessage message =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                       QStringLiteral("/org/freedesktop/Notifications"),
                                       QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the server's default)
    message << QStringLiteral("Lumora") << 0u << QStringLiteral("lumora") << summary << body << QStringList()
            << QVariantMap() << -1;
    message.setAutoStartService(true);
    // The pending reply is discarded, so an error goes unnoticed.
    bus_.asyncCall(message);
}

}  // namespace lumora
