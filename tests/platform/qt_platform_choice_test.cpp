/*
 * Runs a table of session offers through chooseQtPlatform and checks both the platform picked and
 * the reason given for it. The rows are independent of each other, and a failure prints the row's
 * name.
 */
#include "platform/qt_platform_choice.h"

#include <gtest/gtest.h>

#include <QByteArrayList>

namespace lumora {
namespace {

struct Case {
    const char* name;
    SessionOffer offer;
    QByteArray platform;
};

// The overlays decide, whatever the session's QT_QPA_PLATFORM says, except
// for drawing off screen.
TEST(QtPlatformChoice, FollowsWhereTheOverlaysCanBeShown)
{
    const Case cases[] = {
        {"X11", {"", true, false, false, true}, "xcb"},
        {"X11 with a stray wayland", {"wayland", true, false, false, true}, "xcb"},
        {"layer shell", {"", true, true, true, true}, "wayland"},
        {"layer shell, session asks xcb", {"xcb", true, true, true, true}, "wayland"},
        {"layer shell without Qt's plugin", {"", true, true, true, false}, "xcb"},
        {"GNOME asks wayland", {"wayland", true, true, false, true}, "xcb"},
        {"GNOME asks wayland;xcb", {"wayland;xcb", true, true, false, true}, "xcb"},
        {"Wayland without XWayland", {"", false, true, false, true}, "wayland"},
        {"off screen", {"offscreen", true, true, true, true}, "offscreen"},
        {"minimal with options", {"minimal:enable_fonts", false, false, false, false}, "minimal:enable_fonts"},
    };
    for (const Case& c : cases) {
        const QtPlatformChoice choice = chooseQtPlatform(c.offer);
        EXPECT_EQ(choice.platform, c.platform) << c.name;
        EXPECT_FALSE(choice.reason.isEmpty()) << c.name;
        // The user's own setting, when not followed, is said to be overridden.
        const bool overridden = !c.offer.asked.isEmpty() && c.offer.asked.split(';').front() != c.platform;
        // Only the first entry of a list counts as the wish: for "wayland;xcb" answered with "xcb"
        // the notice is expected, although xcb is on the list. "minimal:enable_fonts" has no
        // semicolon, so it is compared whole and counts as followed. Comparing with `overridden`
        // also forbids the notice when nothing was asked or the wish was met.
        EXPECT_EQ(choice.reason.contains("QT_QPA_PLATFORM=" + QString::fromLatin1(c.offer.asked) + " is overridden"),
                  overridden)
            << c.name << ": " << choice.reason.toStdString();
    }
}

}  // namespace
}  // namespace lumora
