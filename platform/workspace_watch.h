#pragma once

#include <QObject>

#include <optional>

namespace lumora {

// The current virtual desktop (EWMH _NET_CURRENT_DESKTOP); a change of it is
// what the controller treats as a space change.
class WorkspaceWatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Zero-based; none where the desktop does not say.
    virtual std::optional<int> current() const = 0;

signals:
    void spaceChanged();
};

}  // namespace lumora
