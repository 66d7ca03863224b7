#pragma once

#include "platform/tray_watch.h"

#include <memory>

namespace lumora {

class X11Connection;
class X11SelectionWatch;

// The XEmbed tray alone: whether _NET_SYSTEM_TRAY_S<screen> has an owner.
class X11TrayWatch final : public TrayWatch {
    Q_OBJECT
public:
    explicit X11TrayWatch(std::shared_ptr<X11Connection> x11, QObject* parent = nullptr);
    ~X11TrayWatch() override;

    bool statusNotifierHost() const override { return false; }
    bool xembedTray() const override;

private:
    std::unique_ptr<X11SelectionWatch> selection_;
};

}  // namespace lumora
