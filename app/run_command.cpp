#include "app/run_command.h"

#include "app/app_controller.h"
#include "app/quit_signals.h"
#include "session/single_instance.h"
#include "session/socket_keeper.h"
#include "core/version.h"
#include "platform/platform.h"
#include "platform/qt_platform_choice.h"
#include "art/icons.h"
#include "art/ink.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QDeadlineTimer>
#include <QLocale>
#include <QProcess>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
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

// Where the instance's socket goes, or nothing after saying in one line why
// there is no safe place: another user could answer for Lumora there.
std::optional<QString> socketName()
{
    const SingleInstance::Place place = SingleInstance::defaultPlace();
    if (place.name.isEmpty()) {
        std::fprintf(stderr,
                     "lumora: no private folder for Lumora's socket (%s); set XDG_RUNTIME_DIR to a folder of "
                     "your own with mode 0700\n",
                     qPrintable(place.problem));
        return std::nullopt;
    }
    if (!place.problem.isEmpty()) {
        // Passed over, not silently: the user may wonder where the socket is.
        std::fprintf(stderr, "lumora: XDG_RUNTIME_DIR is not private (%s); Lumora's socket is %s instead\n",
                     qPrintable(place.problem), qPrintable(place.name));
    } else if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        std::fputs("lumora: XDG_RUNTIME_DIR is unset (not a full login session); runtime files go to a "
                   "private folder under /tmp instead\n",
                   stderr);
    }
    return place.name;
}

// The tokens the desktop gave this launch, taken out of the environment:
// they are the window's that this launch opens (here or in the running
// Lumora), never a program's that Lumora starts, and Qt must not end the
// launch itself with the first window it shows (the tray's).
SingleInstance::Activation takeActivation()
{
    SingleInstance::Activation activation{qgetenv("DESKTOP_STARTUP_ID"), qgetenv("XDG_ACTIVATION_TOKEN")};
    qunsetenv("DESKTOP_STARTUP_ID");
    qunsetenv("XDG_ACTIVATION_TOKEN");
    return activation;
}

LaunchTokens tokens(const SingleInstance::Activation& activation)
{
    return {activation.startupId, activation.activationToken};
}

// `command` with the launch's tokens; to a Lumora that predates them
// (it calls the request unknown), again without.
std::optional<SingleInstance::Reply> sendWithActivation(const QString& command, const QString& name,
                                                        const SingleInstance::Activation& activation,
                                                        NoAnswer* why = nullptr)
{
    std::optional<SingleInstance::Reply> reply = sendCommand(command, name, 3000, why, activation);
    if (reply && reply->status == 2 && !activation.empty()) reply = sendCommand(command, name, 3000, why);
    return reply;
}

// Launched again from the application grid, a dock or a launcher: the
// running Lumora shows its main window, the settings, and this start's exit
// status follows. Nothing when no Lumora answers (`why` says which). Only
// one that answers is "running": a stopped or hung one leaves the user
// without a tray and should be said so.
std::optional<int> secondStart(const QString& name, const SingleInstance::Activation& activation,
                               NoAnswer* why = nullptr)
{
    std::optional<SingleInstance::Reply> reply = sendWithActivation(QStringLiteral("activate"), name, activation, why);
    // A Lumora that predates the command: as it answered then.
    if (reply && reply->status == 2) reply = sendCommand(QStringLiteral("ping"), name);
    if (!reply) return std::nullopt;
    std::puts("Lumora is already running.");
    if (reply->status != 0) std::fprintf(stderr, "lumora: %s\n", qPrintable(reply->message));
    return 0;
}

// Qt needs a display server; without one it aborts with a message about
// plugins. An explicit QT_QPA_PLATFORM is the user's own choice.
bool graphicalSession()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

const char* const kNoSession = "no graphical session: DISPLAY and WAYLAND_DISPLAY are unset";
// Alive on the socket (stopped, hung, its queue full) but silent: starting
// another would take the name from a live Lumora.
const char* const kNotAnswering = "lumora: Lumora is running but not answering (stopped or hung)\n";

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
    // Qt repeats its warning at every look-up, hundreds of times a run;
    // socketName() says in one line where the socket goes instead.
    qtHandler = qInstallMessageHandler(dropRuntimeWarnings);
}

int runCommand(int& argc, char** argv)
{
    const SingleInstance::Activation activation = takeActivation();
    // Before the application, whose platform plugins look for the runtime
    // directory too and would warn about the same folder.
    const std::optional<QString> name = socketName();
    if (!name) return 1;
    // A running Lumora answers a second start before this one makes an
    // application and connects to the display: the window comes sooner.
    NoAnswer why = NoAnswer::nobody;
    if (const auto reply = secondStart(*name, activation, &why)) return *reply;
    if (why == NoAnswer::notAnswering) {
        std::fputs(kNotAnswering, stderr);
        return 1;
    }
    if (!graphicalSession()) {
        std::fprintf(stderr, "lumora: %s\n", kNoSession);
        return 1;
    }
    // The overlays decide Qt's platform: a session-wide QT_QPA_PLATFORM
    // made for other programs must not leave them without a place to show.
    const SessionOffer session = currentSession();
    const QtPlatformChoice choice = chooseQtPlatform(session);
    if (!choice.platform.isEmpty()) qputenv("QT_QPA_PLATFORM", choice.platform);
    // Said where there was a choice: plain X11 has none.
    if (session.wayland || session.asked != choice.platform) {
        std::fprintf(stderr, "lumora: %s\n", qPrintable(choice.reason));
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
    SingleInstance instance(*name);
    const SingleInstance::Listen listening = instance.listen();
    if (listening == SingleInstance::Listen::taken) {
        // Started at the same moment as the one that listens now.
        if (const auto reply = secondStart(*name, activation)) return *reply;
        std::fputs(kNotAnswering, stderr);
        return 1;
    }
    if (listening == SingleInstance::Listen::failed) {
        std::fprintf(stderr, "lumora: commands will not reach this instance: %s\n",
                     qPrintable(instance.errorString()));
    } else {
        // However the program ends: Qt's platforms end it at once when the
        // display server goes.
        SocketKeeper::start(instance.name());
    }

    const auto platform = Platform::create();
    AppController controller(*platform, SettingsFiles::standard(), launchFrom(argc, argv));
    controller.launch();
    // A tray program opens no window at its start: the launch ends now.
    platform->windows().endLaunch(tokens(activation));
    instance.handle = [&controller](const QString& command, const SingleInstance::Activation& launch) {
        return controller.command(command, tokens(launch));
    };
    const QuitSignals quitSignals([&controller] { controller.quit(); });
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
    // Every command carries the launch's tokens: the window it opens uses
    // them, and one that opens none ends the launch.
    const SingleInstance::Activation activation = takeActivation();
    const std::optional<QString> name = socketName();
    if (!name) return 1;
    NoAnswer why = NoAnswer::nobody;
    std::optional<SingleInstance::Reply> reply = sendWithActivation(command, *name, activation, &why);
    if (!reply && why == NoAnswer::notAnswering) {
        // Starting another would find the name taken and wait in vain.
        std::fputs(kNotAnswering, stderr);
        return 1;
    }
    if (!reply) {
        if (command == QLatin1String("quit")) {
            std::puts("Lumora is not running.");
            return 0;
        }
        if (command == QLatin1String("card")) {
            // A Lumora started now has no card to show: say so, in the
            // language of the stored options, and start nothing.
            QCoreApplication::setOrganizationName(QStringLiteral("Lumora"));
            QCoreApplication::setApplicationName(QStringLiteral("Lumora"));
            const Language language =
                Preferences(SettingsFiles::standard(), QLocale::system().uiLanguages()).value().displayLanguage();
            std::fprintf(stderr, "%s\n", qPrintable(AppController::noCardYet(language)));
            return 1;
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
            ping = sendCommand(QStringLiteral("ping"), *name);
        }
        if (!ping || ping->status != 0) {
            std::fputs("lumora: Lumora did not start\n", stderr);
            return 1;
        }
        reply = sendWithActivation(command, *name, activation);
        if (!reply) {
            std::fputs("lumora: Lumora did not answer\n", stderr);
            return 1;
        }
    }
    std::fprintf(reply->status == 0 ? stdout : stderr, "%s\n", qPrintable(reply->message));
    return reply->status;
}

}  // namespace lumora
