#pragma once

#include <QString>

#include <functional>

namespace lumora {

// Desktop notifications (the freedesktop Notifications service): a line or
// two for the user where Lumora has no window to say it in.
class Notifier {
public:
    virtual ~Notifier() = default;

    // Never waits: `shown` comes later, true once a notification service
    // took the notice, false when none is on the bus (or can be started
    // there) or it refused.
    virtual void notify(const QString& summary, const QString& body, std::function<void(bool shown)> shown = {}) = 0;
};

}  // namespace lumora
