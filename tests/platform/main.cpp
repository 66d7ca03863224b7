// The platform tests' entry: a QGuiApplication on the X server when one
// answers (the desktop session), else off screen, where the X tests skip.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QGuiApplication>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Probe first: Qt aborts when it cannot reach the display.
    bool x11 = false;
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        xcb_connection_t* probe = xcb_connect(nullptr, nullptr);
        x11 = !xcb_connection_has_error(probe);
        xcb_disconnect(probe);
    }
    qputenv("QT_QPA_PLATFORM", x11 ? "xcb" : "offscreen");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
