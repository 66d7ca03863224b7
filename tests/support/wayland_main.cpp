// The Wayland tests' entry: a QApplication on the test session's
// compositor, else off screen, where every test skips.

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // These tests click and press keys: only inside the test session.
    const bool session =
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("LUMORA_TEST_COMPOSITOR");
    qputenv("QT_QPA_PLATFORM", session ? "wayland" : "offscreen");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
