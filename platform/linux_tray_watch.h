#pragma once

#include "platform/tray_watch.h"

#include <QDBusConnection>

#include <memory>

class QDBusServiceWatcher;

namespace lumora {

class X11Connection;
class X11SelectionWatch;

// The StatusNotifierWatcher on `bus`, and on X11 the system tray selection.
// A watcher counts once it says a host is registered, as Qt asks it: a bar
// that has claimed the name but not yet its host shows no icons.
class LinuxTrayWatch final : public TrayWatch {
    Q_OBJECT
public:
    // `x11` null: no XEmbed tray (a Wayland session, or off screen).
    LinuxTrayWatch(QDBusConnection bus, std::shared_ptr<X11Connection> x11, QObject* parent = nullptr);
    ~LinuxTrayWatch() override;

    bool statusNotifierHost() const override { return host_; }
    bool xembedTray() const override;

private slots:
    void ask();

private:
    void setHost(bool host);

    QDBusConnection bus_;
    QDBusServiceWatcher* watcher_ = nullptr;
    std::unique_ptr<X11SelectionWatch> xembed_;
    bool host_ = false;
};

}  // namespace lumora
