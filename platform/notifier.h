#pragma once

#include <QString>

namespace lumora {

// Desktop notifications (the freedesktop Notifications service): a line or
// two for the user where Lumora has no window to say it in.
class Notifier {
public:
    virtual ~Notifier() = default;

    // Fire and forget: a desktop without a notification service shows nothing.
    virtual void notify(const QString& summary, const QString& body) = 0;
};

}  // namespace lumora
