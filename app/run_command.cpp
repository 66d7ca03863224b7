#include "app/run_command.h"

#include "app/app_controller.h"
#include "platform/platform.h"

#include <QApplication>
#include <QSettings>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace lumora {

namespace {

// Settings only the tests use, to run midnight or a sample's end sooner.
AppController::Launch launchFrom(int argc, char** argv)
{
    AppController::Launch launch;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sample-lanterns") == 0) launch.sample = true;
    }
    bool ok = false;
    const double offset = qEnvironmentVariable("LUMORA_TEST_CLOCK_OFFSET").toDouble(&ok);
    if (ok && std::isfinite(offset)) launch.clockOffset = offset;
    const qlonglong exit = qEnvironmentVariable("LUMORA_TEST_SAMPLE_EXIT").toLongLong(&ok);
    if (ok && exit > 0) launch.sampleExit = std::chrono::milliseconds(exit);
    return launch;
}

}  // namespace

int runCommand(int& argc, char** argv)
{
    // Overlays need X11 (XWayland on a Wayland session): Wayland offers an
    // ordinary client no always-on-top, click-through windows on a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Lumora"));
    QApplication::setApplicationName(QStringLiteral("Lumora"));
    QApplication::setApplicationVersion(QStringLiteral(LUMORA_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);

    const auto platform = Platform::create();
    QSettings settings;
    AppController controller(*platform, settings, launchFrom(argc, argv));
    controller.launch();
    return app.exec();
}

}  // namespace lumora
