#include "platform/wayland/wayland_displays.h"

#include "platform/wayland/wayland_connection.h"
#include "platform/wayland/wayland_toplevels.h"

#include <QGuiApplication>

namespace lumora {

namespace {

// Qt's screen for an output: by name (XWayland and Qt's Wayland platform
// both name them after the output), else by place.
QScreen* screenFor(const WaylandOutput& output)
{
    const auto screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        if (screen->name() == output.name) return screen;
    }
    for (QScreen* screen : screens) {
        if (screen->geometry() == output.logical) return screen;
    }
    return nullptr;
}

}  // namespace

WaylandDisplays::WaylandDisplays(std::shared_ptr<WaylandConnection> connection,
                                 std::shared_ptr<WaylandToplevels> toplevels, QObject* parent)
    : Displays(parent), connection_(std::move(connection)), toplevels_(std::move(toplevels))
{
    connect(connection_.get(), &WaylandConnection::outputsChanged, this, &Displays::changed);
    // Each display names its Qt screen, which comes and goes on Qt's own
    // connection, a moment apart from ours.
    connect(qGuiApp, &QGuiApplication::screenAdded, this, &Displays::changed, Qt::QueuedConnection);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &Displays::changed, Qt::QueuedConnection);
}

QList<DisplayInfo> WaylandDisplays::list() const
{
    QList<DisplayInfo> displays;
    for (const WaylandOutput* output : connection_->outputs()) {
        displays.append(DisplayInfo{output->name, output->logical, output->logical, qreal(output->scale),
                                    screenFor(*output)});
    }
    return displays;
}

std::optional<DisplayInfo> WaylandDisplays::underPointer() const
{
    const QList<DisplayInfo> all = list();
    if (all.isEmpty()) return std::nullopt;
    for (wl_output* chosen : {toplevels_->activeOutput(), connection_->lastInputOutput()}) {
        const WaylandOutput* output = chosen ? connection_->output(chosen) : nullptr;
        if (!output) continue;
        for (const DisplayInfo& display : all) {
            if (display.name == output->name) return display;
        }
    }
    return all.front();
}

}  // namespace lumora
