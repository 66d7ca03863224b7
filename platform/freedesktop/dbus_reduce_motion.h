#pragma once

#include "platform/reduce_motion.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QString>
#include <QVariant>

#include <optional>

namespace lumora {

// Reads the desktop portal's Settings and follows its SettingChanged.
class DBusReduceMotion final : public ReduceMotion {
    Q_OBJECT
public:
    // `sessionBus` may be disconnected: then the answer is off (or the
    // LUMORA_REDUCE_MOTION override).
    explicit DBusReduceMotion(QDBusConnection sessionBus, QObject* parent = nullptr);

    bool isEnabled() const override { return enabled_; }

public slots:  // QtDBus connects only to public slots
    // SettingChanged(s namespace, s key, v value). QtDBus 6.4 refuses to
    // connect a slot with a QDBusVariant parameter, so the message comes whole.
    void settingChanged(const QDBusMessage& message);

private:
    enum class Read { Value, Missing, NoPortal };
    Read read(const QString& space, const QString& key, QVariant& value);
    void readAll();
    void update();

    QDBusConnection bus_;
    bool enabled_ = false;
    bool overridden_ = false;
    // What each source says: true = reduce, false = do not, none = silent.
    std::optional<bool> portal_;
    std::optional<bool> gnome_;
    std::optional<bool> kde_;
};

}  // namespace lumora
