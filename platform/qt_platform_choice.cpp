/*
 * Decides which Qt platform to run on before the application object exists. currentSession()
 * gathers the environment, a probe of the compositor and a look at the plugin directory into a
 * SessionOffer; chooseQtPlatform() turns that into a platform name and a reason for the log.
 * Nothing is set here: applying the choice is left to the caller.
 */
#include "platform/qt_platform_choice.h"

#include "platform/wayland/wayland_connection.h"

#include <QFileInfo>
#include <QLibraryInfo>

namespace lumora {

namespace {

QtPlatformChoice choose(const SessionOffer& offer)
{
    // Options after a colon are cut off for the comparison only: "offscreen:x" matches as
    // "offscreen" but is returned whole.
    const QByteArray asked = offer.asked.split(':').front();
    if (asked == "offscreen" || asked == "minimal") return {offer.asked, QStringLiteral("drawing off screen as asked")};
    if (offer.layerShell) {
        if (offer.qtWayland) {
            return {"wayland", QStringLiteral("Wayland with the layer shell: overlays on the layer shell, "
                                              "windows native")};
        }
        if (offer.x11) {
            return {"xcb", QStringLiteral("Wayland with the layer shell: overlays on the layer shell, windows "
                                          "through XWayland (Qt's Wayland platform is not installed)")};
        }
        return {"", QStringLiteral("Wayland with the layer shell, but Qt has no platform for the windows")};
    }
    // Without the layer shell X11 wins even if Qt's Wayland plugin is installed, since overlays
    // then need XWayland.
    if (offer.x11) {
        if (offer.wayland) {
            return {"xcb", QStringLiteral("Wayland without the layer shell: overlays and windows through "
                                          "XWayland")};
        }
        return {"xcb", QStringLiteral("X11")};
    }
    if (offer.wayland) {
        return {"wayland", QStringLiteral("Wayland without the layer shell or XWayland: no overlays can be "
                                          "shown")};
    }
    return {offer.asked, QStringLiteral("no display server")};
}

}  // namespace

QtPlatformChoice chooseQtPlatform(const SessionOffer& offer)
{
    QtPlatformChoice choice = choose(offer);
    // A setting the user made is not dropped without a word.
    if (!offer.asked.isEmpty() && !choice.platform.isEmpty() && offer.asked.split(';').front() != choice.platform) {
        // Only the first entry of a fallback list counts: "wayland;xcb" gets this note when xcb is
        // chosen, and none when wayland is.
        choice.reason += QStringLiteral("; QT_QPA_PLATFORM=%1 is overridden, since the windows must go with the overlays")
                             .arg(QString::fromLocal8Bit(offer.asked));
    }
    return choice;
}

SessionOffer currentSession()
{
    SessionOffer offer;
    offer.asked = qgetenv("QT_QPA_PLATFORM");
    offer.x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    // Without the variable no probe is made, and both Wayland answers stay false.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        const WaylandConnection::Offer wayland = WaylandConnection::probe();
        offer.wayland = wayland.answered;
        offer.layerShell = wayland.layerShell;
    }
    const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);
    // Looks for the file itself, as Qt has not loaded a platform plugin yet.
    offer.qtWayland = QFileInfo::exists(plugins + QStringLiteral("/platforms/libqwayland-generic.so"));
    return offer;
}

}  // namespace lumora
