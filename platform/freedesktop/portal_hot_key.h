#pragma once

#include "platform/hot_key.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

namespace lumora {

// The global shortcut through the desktop portal's GlobalShortcuts
// (xdg-desktop-portal 1.18 and later: GNOME 48, KDE Plasma 6, Hyprland):
// the desktop binds the key in a dialog of its own, with Lumora's choice as
// the preferred trigger, and reports presses as Activated signals.
//
//     if (PortalHotKey::offered(bus)) hotKey = std::make_unique<PortalHotKey>(bus);
class PortalHotKey final : public QObject, public HotKey {
    Q_OBJECT
public:
    // The one shortcut's id, as the desktop lists it.
    static constexpr const char* kShortcutId = "rain";

    // Whether the portal on `bus` offers GlobalShortcuts (version 1 or
    // later). Asks once, waiting at most two seconds.
    static bool offered(QDBusConnection bus);
    // "CTRL+ALT+r", a trigger as the portal's shortcuts are written.
    static QString trigger(const KeyCombination& key);

    explicit PortalHotKey(QDBusConnection bus, QObject* parent = nullptr);
    ~PortalHotKey() override;

    // True once the request is on its way: the desktop answers later, and a
    // refusal (the user cancelled the dialog, no portal) runs `lost`.
    bool registerKey(const KeyCombination& key, std::function<void()> pressed) override;
    // Closes the session; `confirmed` then hears an empty trigger.
    void unregisterKey() override;
    std::optional<KeyCombination> registered() const override { return key_; }
    void setLost(std::function<void()> lost) override { lost_ = std::move(lost); }
    bool desktopBinds() const override { return true; }
    void setConfirmed(std::function<void(const QString&)> confirmed) override { confirmed_ = std::move(confirmed); }

public slots:  // QtDBus connects only to public slots
    void response(const QDBusMessage& message);
    void activated(const QDBusMessage& message);

private:
    // Calls `method` with `arguments`, its answer expected as a Response on
    // a request object named after a fresh token put into `options`.
    void request(const QString& method, QList<QVariant> arguments, QVariantMap options);
    void bind();
    void refused();
    void watchRequest(const QString& path, bool on);

    QDBusConnection bus_;
    std::optional<KeyCombination> key_;
    std::function<void()> pressed_;
    std::function<void()> lost_;
    std::function<void(const QString&)> confirmed_;
    QString session_;  // the session's object path once created
    QString pending_;  // the request object whose Response is awaited
    enum class Step { none, creating, binding, bound } step_ = Step::none;
    unsigned tokens_ = 0;
};

}  // namespace lumora
