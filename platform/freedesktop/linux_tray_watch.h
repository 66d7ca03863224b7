#pragma once

#include "platform/tray_watch.h"

#include <QDBusConnection>

#include <memory>

class QDBusServiceWatcher;

namespace lumora {

// The StatusNotifierWatcher on `bus`, and on X11 the system tray selection.
// A watcher counts once it says a host is registered, as Qt asks it: a bar
// that has claimed the name but not yet its host shows no icons.
class LinuxTrayWatch final : public TrayWatch {
    Q_OBJECT
public:
    // `xembed` tells of the XEmbed tray; null: none (a Wayland session, or
    // off screen).
    LinuxTrayWatch(QDBusConnection bus, std::unique_ptr<TrayWatch> xembed, QObject* parent = nullptr);
    ~LinuxTrayWatch() override;

    bool statusNotifierHost() const override { return host_; }
    bool xembedTray() const override;

private slots:
    void ask();

private:
    void setHost(bool host);

    QDBusConnection bus_;
    QDBusServiceWatcher* watcher_ = nullptr;
    std::unique_ptr<TrayWatch> xembed_;
    bool host_ = false;
};

}  // namespace lumora
