#include "app/run_command.h"

#include "app/app_controller.h"
#include "session/single_instance.h"
#include "core/version.h"
#include "platform/platform.h"
#include "art/icons.h"
#include "art/ink.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QDeadlineTimer>
#include <QProcess>
#include <QSettings>
#include <QThread>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace lumora {

namespace {

AppController::Launch launchFrom(int argc, char** argv)
{
    AppController::Launch launch;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sample-lanterns") == 0) launch.sample = true;
    }
#ifdef LUMORA_TEST_HOOKS
    // Only in test builds, so no user's environment can move the clock: the
    // tests run midnight or a sample's end sooner.
    bool ok = false;
    const double offset = qEnvironmentVariable("LUMORA_TEST_CLOCK_OFFSET").toDouble(&ok);
    if (ok && std::isfinite(offset)) launch.test.clockOffset = offset;
    const qlonglong exit = qEnvironmentVariable("LUMORA_TEST_SAMPLE_EXIT").toLongLong(&ok);
    if (ok && exit > 0) launch.test.sampleExit = std::chrono::milliseconds(exit);
#endif
    return launch;
}

// Qt needs a display server; without one it aborts with a message about
// plugins. An explicit QT_QPA_PLATFORM is the user's own choice.
bool graphicalSession()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

const char* const kNoSession = "no graphical session: DISPLAY and WAYLAND_DISPLAY are unset";

// Lumora's own picture for its windows (task bars, window switchers), at
// the sizes they ask for.
QIcon appIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addPixmap(QPixmap::fromImage(
            Ink::bitmap(QSizeF(size, size), 1, [size](QPainter& p) { Ink::appIcon(p, size); })));
    }
    return icon;
}

QtMessageHandler qtHandler = nullptr;

void dropRuntimeWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
    if (qtHandler) qtHandler(type, context, message);
}

}  // namespace

void quietRuntimeDirectoryWarnings()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;
    // Qt repeats its warning at every look-up, hundreds of times a run.
    std::fputs("lumora: XDG_RUNTIME_DIR is unset (not a full login session); runtime files go to a "
               "private folder under /tmp instead\n",
               stderr);
    qtHandler = qInstallMessageHandler(dropRuntimeWarnings);
}

int runCommand(int& argc, char** argv)
{
    if (!graphicalSession()) {
        std::fprintf(stderr, "lumora: %s\n", kNoSession);
        return 1;
    }
    // The sound server lists our streams under Lumora's name and icon, not
    // Qt's; a user's own setting stays.
    if (qEnvironmentVariableIsEmpty("PULSE_PROP_OVERRIDE")) {
        qputenv("PULSE_PROP_OVERRIDE",
                "application.name='Lumora' application.id='" LUMORA_APP_ID "' application.icon_name='lumora'");
    }
    // Overlays need X11 (XWayland on a Wayland session): Wayland offers an
    // ordinary client no always-on-top, click-through windows on a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Lumora"));
    QApplication::setApplicationName(QStringLiteral("Lumora"));
    QApplication::setApplicationVersion(QString::fromUtf8(installedVersion()));
    QApplication::setQuitOnLastWindowClosed(false);
    // Docks and task bars match our windows to the desktop entry by this
    // (Wayland's app id, and WM_CLASS "lumora", "Lumora" on X11 as the
    // entry's StartupWMClass says).
    QGuiApplication::setDesktopFileName(QStringLiteral(LUMORA_APP_ID));
    QApplication::setWindowIcon(appIcon());

    // One Lumora per session: a second start leaves the tray to the first.
    SingleInstance instance;
    const SingleInstance::Listen listening = instance.listen();
    if (listening == SingleInstance::Listen::taken) {
        std::puts("Lumora is already running.");
        return 0;
    }
    if (listening == SingleInstance::Listen::failed) {
        std::fprintf(stderr, "lumora: commands will not reach this instance: %s\n",
                     qPrintable(instance.errorString()));
    }

    const auto platform = Platform::create();
    QSettings settings;
    AppController controller(*platform, settings, launchFrom(argc, argv));
    controller.launch();
    instance.handle = [&controller](const QString& command) { return controller.command(command); };
    return app.exec();
}

bool isInstanceCommand(const char* name)
{
    for (const char* command : {"rain", "fireworks", "settings", "card", "quit"}) {
        if (std::strcmp(name, command) == 0) return true;
    }
    return false;
}

int instanceCommand(int& argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString command = QString::fromUtf8(argv[1]);
    if (argc > 2) {
        std::fprintf(stderr, "lumora %s: takes no arguments\n", argv[1]);
        return 2;
    }
    std::optional<SingleInstance::Reply> reply = sendCommand(command);
    if (!reply) {
        if (command == QLatin1String("quit")) {
            std::puts("Lumora is not running.");
            return 0;
        }
        if (!graphicalSession()) {
            std::fprintf(stderr, "lumora: Lumora is not running and cannot start here: %s\n", kNoSession);
            return 1;
        }
        // Start Lumora, then ask again once it answers.
        // Detached from this terminal's streams, so a shell pipe waiting for
        // this command ends with it.
        QProcess lumora;
        lumora.setProgram(QCoreApplication::applicationFilePath());
        lumora.setStandardInputFile(QProcess::nullDevice());
        lumora.setStandardOutputFile(QProcess::nullDevice());
        lumora.setStandardErrorFile(QProcess::nullDevice());
        if (!lumora.startDetached()) {
            std::fputs("lumora: could not start Lumora\n", stderr);
            return 1;
        }
        const QDeadlineTimer deadline(20000);
        std::optional<SingleInstance::Reply> ping;
        while (!deadline.hasExpired() && !(ping && ping->status == 0)) {
            QThread::msleep(100);
            ping = sendCommand(QStringLiteral("ping"));
        }
        if (!ping || ping->status != 0) {
            std::fputs("lumora: Lumora did not start\n", stderr);
            return 1;
        }
        reply = sendCommand(command);
        if (!reply) {
            std::fputs("lumora: Lumora did not answer\n", stderr);
            return 1;
        }
    }
    std::fprintf(reply->status == 0 ? stdout : stderr, "%s\n", qPrintable(reply->message));
    return reply->status;
}

}  // namespace lumora
