#pragma once

#include "platform/displays.h"

#include <QDateTime>
#include <QPoint>

#include <memory>
#include <optional>

namespace lumora {

// XWayland's displays on a compositor without the layer shell (GNOME).
// XWayland knows the pointer only while it is over an X window: over a
// Wayland window its position is stale. The display in use is the one of
// the last click or key Lumora's own windows took, else the primary.
class XWaylandDisplays final : public Displays {
public:
    explicit XWaylandDisplays(std::unique_ptr<Displays> x11, QObject* parent = nullptr);
    QList<DisplayInfo> list() const override { return x11_->list(); }
    std::optional<DisplayInfo> underPointer() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Displays> x11_;
    std::optional<QPoint> lastInput_;
};

}  // namespace lumora
