// The real program on the compositors, launched again as the application
// grid, a dock or a launcher does: the running Lumora brings its settings
// window to the front with the focus, with the launch's activation token
// where the compositor gives one.

#include "platform/wayland/wayland_connection.h"
#include "platform/wayland/wayland_toplevels.h"
#include "session/single_instance.h"
#include "tests/support/event_loop.h"
#include "tests/support/program_run.h"
#include "wayland_protocols/xdg-activation-v1.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <wayland-client.h>

#include <cstring>
#include <functional>
#include <memory>

namespace lumora {
namespace {

using test::Outcome;

QString compositor()
{
    return qEnvironmentVariable("LUMORA_TEST_COMPOSITOR");
}

// A token for Lumora's app id, asked of the compositor as a launcher asks
// (without a surface or an input serial of its own); empty where it gives
// none.
QByteArray activationToken()
{
    struct State {
        xdg_activation_v1* activation = nullptr;
        QByteArray token;
        bool done = false;
    } state;
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return {};
    static constexpr wl_registry_listener globals{
        [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
            if (std::strcmp(interface, xdg_activation_v1_interface.name) != 0) return;
            static_cast<State*>(data)->activation =
                static_cast<xdg_activation_v1*>(wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
        },
        [](void*, wl_registry*, uint32_t) {},
    };
    static constexpr xdg_activation_token_v1_listener done{
        [](void* data, xdg_activation_token_v1*, const char* token) {
            static_cast<State*>(data)->token = token;
            static_cast<State*>(data)->done = true;
        },
    };
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &globals, &state);
    wl_display_roundtrip(display);
    if (state.activation) {
        xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(state.activation);
        xdg_activation_token_v1_add_listener(token, &done, &state);
        xdg_activation_token_v1_set_app_id(token, LUMORA_APP_ID);
        xdg_activation_token_v1_commit(token);
        // Answered in the next round trip; the bound ends a silent compositor.
        for (int trip = 0; trip < 10 && !state.done && wl_display_roundtrip(display) >= 0; ++trip) {
        }
        xdg_activation_token_v1_destroy(token);
        xdg_activation_v1_destroy(state.activation);
    }
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return state.token;
}

// Runs `program` with `arguments`, to its end; its exit status and output.
Outcome run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    return test::runToEnd(program, arguments, environment);
}

// A process for the test's scope, ended at its end.
struct Running {
    QProcess process;
    ~Running()
    {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
        }
    }
};

class ActivationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (compositor().isEmpty() || QGuiApplication::platformName() == QLatin1String("offscreen")) {
            GTEST_SKIP() << "not inside a Wayland test session: run through tests/support/wayland-session";
        }
        ASSERT_TRUE(dir_.isValid());
        const QString runtime = dir_.filePath("runtime");
        ASSERT_TRUE(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        socket_ = runtime + "/lumora.socket";
        environment_ = QProcessEnvironment::systemEnvironment();
        // Lumora chooses Qt's platform itself, as it does when started from
        // the desktop; the test's own choice is for the other window.
        windowEnvironment_ = environment_;
        environment_.remove("QT_QPA_PLATFORM");
        environment_.insert("XDG_RUNTIME_DIR", runtime);
        environment_.insert("XDG_CONFIG_HOME", dir_.filePath("config"));
        // GNOME has no window list for clients: Lumora's windows are X11
        // ones there, and the X server says which has the focus.
        if (compositor() != "gnome") {
            connection_ = WaylandConnection::open();
            ASSERT_TRUE(connection_);
            toplevels_ = std::make_unique<WaylandToplevels>(connection_);
            ASSERT_TRUE(toplevels_->available());
        }
    }

    QString focused() const
    {
        if (toplevels_) return toplevels_->activeTitle();
        QProcess active;
        active.start("xdotool", {"getactivewindow", "getwindowname"});
        active.waitForFinished(5000);
        return QString::fromUtf8(active.readAllStandardOutput()).trimmed();
    }

    // Another application's window, which takes the focus as it opens.
    bool openOtherWindow(Running& window)
    {
        window.process.setProcessEnvironment(windowEnvironment_);
        window.process.start(LUMORA_TEST_WINDOW, {});
        return window.process.waitForStarted(10000) &&
               test::eventually([&] { return window.process.canReadLine() && window.process.readLine() == "ready\n"; },
                                30) &&
               test::eventually([&] { return focused() == "lumora-test-window"; }, 30);
    }

    QTemporaryDir dir_;
    QString socket_;
    QProcessEnvironment environment_, windowEnvironment_;
    std::shared_ptr<WaylandConnection> connection_;
    std::unique_ptr<WaylandToplevels> toplevels_;
};

// The X11 window with the focus and its _NET_STARTUP_ID (GNOME, where
// Lumora's windows are XWayland ones).
QString activeStartupId()
{
    QProcess id;
    id.start("sh", {"-c", "xprop -id \"$(xdotool getactivewindow)\" -notype _NET_STARTUP_ID"});
    id.waitForFinished(5000);
    const QString line = QString::fromUtf8(id.readAllStandardOutput()).trimmed();
    const qsizetype quote = line.indexOf('"');
    return quote < 0 ? QString() : line.mid(quote + 1).chopped(1);
}

TEST_F(ActivationTest, ASecondLaunchBringsTheSettingsWindowToTheFront)
{
    Running first;
    // What Lumora asks of the compositor shows in its protocol log: the
    // token it hands to xdg_activation_v1 for its window.
    QProcessEnvironment logged = environment_;
    if (compositor() != "gnome") logged.insert("WAYLAND_DEBUG", "client");
    first.process.setProcessEnvironment(logged);
    first.process.start(LUMORA_BINARY, {});
    ASSERT_TRUE(first.process.waitForStarted(10000));
    ASSERT_TRUE(test::eventually([&] {
        const auto reply = sendCommand("ping", socket_, 1000);
        return reply && reply->status == 0;
    }, 30));

    const QByteArray token = activationToken();
    if (token.isEmpty()) std::printf("note: %s gives a test client no activation token\n", qPrintable(compositor()));
    for (const QByteArray& launchToken : {QByteArray(), token}) {
        const char* which = launchToken.isEmpty() ? "without a token" : "with a token";
        Running other;
        ASSERT_TRUE(openOtherWindow(other)) << which << ": " << focused().toStdString() << " has the focus";
        QProcessEnvironment launch = environment_;
        if (!launchToken.isEmpty()) launch.insert("XDG_ACTIVATION_TOKEN", QString::fromUtf8(launchToken));
        const Outcome second = run(LUMORA_BINARY, {}, launch);
        EXPECT_EQ(second.status, 0) << which << ": " << second.err.toStdString();
        EXPECT_EQ(second.out, QStringLiteral("Lumora is already running.")) << which;
        EXPECT_TRUE(test::eventually([&] { return focused() == "Lumora"; }, 30))
            << which << ": " << focused().toStdString() << " has the focus";
        if (compositor() == "gnome") {
            EXPECT_EQ(activeStartupId(), QString::fromUtf8(launchToken)) << which;
        } else if (!launchToken.isEmpty()) {
            const QByteArray activate = "activate(\"" + launchToken + "\", wl_surface@";
            QByteArray log;
            EXPECT_TRUE(test::eventually([&] { return (log += first.process.readAllStandardError()).contains(activate); }))
                << "the token did not reach the compositor";
        }
        if (launchToken.isEmpty() && token.isEmpty()) break;
    }
    EXPECT_EQ(first.process.state(), QProcess::Running);
    EXPECT_EQ(run(LUMORA_BINARY, {"quit"}, environment_).status, 0);
    EXPECT_TRUE(test::eventually([&] { return first.process.state() == QProcess::NotRunning; }, 20));
}

}  // namespace
}  // namespace lumora
