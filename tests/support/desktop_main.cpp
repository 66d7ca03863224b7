// The desktop tests' entry: a QApplication on the test desktop's X server,
// else off screen, where every test skips.

#include "tests/support/session.h"

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // These tests move the pointer and press keys: only inside the test
    // desktop, never on someone's own.
    const bool desktop =
        !qEnvironmentVariableIsEmpty("DISPLAY") && !qEnvironmentVariableIsEmpty("LUMORA_TEST_SESSION");
    qputenv("QT_QPA_PLATFORM", desktop ? "xcb" : "offscreen");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    const int status = RUN_ALL_TESTS();
    lumora::test::Session::release();
    return status;
}
