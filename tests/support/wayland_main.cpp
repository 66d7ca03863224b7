// The Wayland tests' entry: a QApplication on the test session's
// compositor, else off screen, where every test skips.

#include "platform/qt_platform_choice.h"

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv)
{
    using namespace lumora;
    ::testing::InitGoogleTest(&argc, argv);
    // These tests click and press keys: only inside the test session.
    const bool session =
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("LUMORA_TEST_COMPOSITOR");
    // Qt's platform as Lumora itself would choose it there.
    qputenv("QT_QPA_PLATFORM", session ? chooseQtPlatform(currentSession()).platform : QByteArray("offscreen"));
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
