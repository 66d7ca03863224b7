// The real program as users start it twice and send it commands.

#include "core/unique_fd.h"
#include "options/preferences.h"
#include "session/single_instance.h"
#include "tests/platform/x_client.h"
#include "tests/support/program_run.h"
#include "tests/support/session.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QProcess>
#include <QTemporaryDir>

#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace lumora {
namespace {

using test::Outcome;

// What a launcher hears on the root window as startup notification: each
// message whole, put together from its pieces of 20 bytes.
class StartupMessages {
public:
    StartupMessages()
    {
        begin_ = x_.atom("_NET_STARTUP_INFO_BEGIN");
        more_ = x_.atom("_NET_STARTUP_INFO");
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(x_.get(), x_.root(), XCB_CW_EVENT_MASK, &mask);
        x_.sync();
    }

    // Everything heard so far.
    QStringList heard()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(x_.get())) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                if (message->type == begin_) pending_[message->window].clear();
                if ((message->type == begin_ || message->type == more_) && message->format == 8) {
                    QByteArray& pending = pending_[message->window];
                    const QByteArray piece(reinterpret_cast<const char*>(message->data.data8), 20);
                    const qsizetype end = piece.indexOf('\0');
                    pending += piece.left(end < 0 ? 20 : end);
                    if (end >= 0) messages_ << QString::fromUtf8(std::exchange(pending, QByteArray()));
                }
            }
            std::free(event);
        }
        return messages_;
    }

    // The server's time now, as a launcher writes it into a startup id.
    xcb_timestamp_t now() { return test::serverTime(x_); }

    // The window with the focus, as the window manager says, and its
    // _NET_STARTUP_ID.
    xcb_window_t active() { return x_.activeWindow(); }
    QByteArray startupId(xcb_window_t window)
    {
        xcb_connection_t* c = x_.get();
        auto* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, x_.atom("_NET_STARTUP_ID"), x_.atom("UTF8_STRING"), 0, 256), nullptr);
        QByteArray id;
        if (reply && reply->format == 8) {
            id = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
        }
        std::free(reply);
        return id;
    }

private:
    test::XClient x_;
    xcb_atom_t begin_ = XCB_ATOM_NONE, more_ = XCB_ATOM_NONE;
    QHash<xcb_window_t, QByteArray> pending_;
    QStringList messages_;
};

// The name of the window with the focus.
QString activeWindowName()
{
    QProcess active;
    active.start("xdotool", {"getactivewindow", "getwindowname"});
    active.waitForFinished(5000);
    return QString::fromUtf8(active.readAllStandardOutput()).trimmed();
}

class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LUMORA_REQUIRE_DESKTOP();
        ASSERT_TRUE(QDir().mkpath(runtime()));
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert("XDG_RUNTIME_DIR", runtime());
        environment_.insert("XDG_CONFIG_HOME", dir_.filePath("config"));
    }

    void TearDown() override
    {
        if (first_.state() != QProcess::NotRunning) {
            ::kill(pid_t(first_.processId()), SIGCONT);  // a stopped process ends only once it runs
            first_.kill();
            first_.waitForFinished();
        }
    }

    QString runtime() const { return dir_.filePath("runtime"); }
    QString socket() const { return runtime() + "/lumora.socket"; }
    ino_t socketInode() const
    {
        struct stat info{};
        return ::lstat(QFile::encodeName(socket()).constData(), &info) == 0 ? info.st_ino : 0;
    }
    // A connection made without waiting: none when the queue is full.
    UniqueFd connectNow() const
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(socket());
        std::memcpy(address.sun_path, path.constData(), std::min<size_t>(path.size(), sizeof address.sun_path - 1));
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (fd && ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) fd.reset();
        return fd;
    }

    Outcome lumora(const QStringList& arguments)
    {
        return test::runToEnd(LUMORA_BINARY, arguments, environment_);
    }

    bool startFirst()
    {
        first_.setProcessEnvironment(environment_);
        first_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first_.start(LUMORA_BINARY, {});
        return first_.waitForStarted(10000) && test::eventually([&] {
                   const auto reply = sendCommand("ping", socket(), 1000);
                   return reply && reply->status == 0;
               });
    }

    // `lumora settings`, until the settings window has the keyboard.
    bool openSettings()
    {
        const Outcome settings = lumora({"settings"});
        if (settings.status != 0) {
            ADD_FAILURE() << settings.err.toStdString();
            return false;
        }
        return test::eventually([] { return activeWindowName() == "Lumora"; });
    }

    QTemporaryDir dir_;
    QProcessEnvironment environment_;
    QProcess first_;
};

TEST_F(InstanceTest, ASecondStartLeavesTheTrayToTheFirstAndCommandsReachIt)
{
    test::Compositor compositor;
    ASSERT_TRUE(compositor.started());
    ASSERT_TRUE(startFirst());

    const Outcome second = lumora({});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out, QStringLiteral("Lumora is already running."));
    EXPECT_EQ(first_.state(), QProcess::Running);

    const Outcome fireworks = lumora({"fireworks"});
    EXPECT_EQ(fireworks.status, 0) << fireworks.err.toStdString();
    EXPECT_EQ(fireworks.out, QStringLiteral("Fireworks started."));

    const Outcome card = lumora({"card"});
    EXPECT_EQ(card.status, 1);
    EXPECT_EQ(card.err, QStringLiteral("No card yet: play a round first."));

    const Outcome extra = lumora({"rain", "now"});
    EXPECT_EQ(extra.status, 2);

    const Outcome quit = lumora({"quit"});
    EXPECT_EQ(quit.status, 0);
    ASSERT_TRUE(test::eventually([&] { return first_.state() == QProcess::NotRunning; }, 20));
    EXPECT_EQ(first_.exitCode(), 0);

    // Nothing runs now: quit says so, and the socket is free for the next start.
    EXPECT_EQ(lumora({"quit"}).out, QStringLiteral("Lumora is not running."));
    EXPECT_FALSE(sendCommand("ping", socket(), 500).has_value());
}

TEST_F(InstanceTest, ACommandStartsLumoraWhenNoneRuns)
{
    const Outcome settings = lumora({"settings"});
    EXPECT_EQ(settings.status, 0) << settings.err.toStdString();
    EXPECT_EQ(settings.out, QStringLiteral("Settings opened."));
    const auto reply = sendCommand("ping", socket(), 2000);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 0);
    EXPECT_EQ(lumora({"quit"}).status, 0);
    EXPECT_TRUE(test::eventually([&] { return !sendCommand("ping", socket(), 500).has_value(); }, 20));
}

// No Lumora runs: one started now would have no card either, so the
// answer comes at once, in the stored language, and nothing is started.
TEST_F(InstanceTest, CardWithNothingRunningAnswersWithoutStartingLumora)
{
    const QString folder = dir_.filePath("config/Lumora");
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        Preferences prefs(SettingsFiles::in(folder), {"en"});
        Options options = prefs.value();
        options.language = "zh-Hans";
        prefs.setValue(options);
    }
    const Outcome card = lumora({"card"});
    EXPECT_EQ(card.status, 1);
    EXPECT_EQ(card.err, QString::fromUtf8("还没有福卡：先玩一场红包雨。"));
    EXPECT_FALSE(sendCommand("ping", socket(), 500).has_value()) << "Lumora was started";
}

// Ctrl+Q, as the menu shows it, quits from the settings window.
TEST_F(InstanceTest, CtrlQInTheSettingsWindowQuits)
{
    ASSERT_TRUE(startFirst());
    ASSERT_TRUE(openSettings());
    ASSERT_TRUE(test::key("ctrl+q"));
    ASSERT_TRUE(test::eventually([&] { return first_.state() == QProcess::NotRunning; }, 20));
    EXPECT_EQ(first_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first_.exitCode(), 0);
}

// What the application grid, a dock or a launcher runs: plain `lumora`.
// With Lumora running it brings the settings window to the front, from
// behind another application's window too, and says so as before.
TEST_F(InstanceTest, ASecondLaunchBringsTheSettingsWindowToTheFront)
{
    ASSERT_TRUE(startFirst());
    test::OtherApplication other(QPoint(40, 40));
    ASSERT_TRUE(other.started());
    for (int launch = 0; launch < 2; ++launch) {
        ASSERT_TRUE(other.activate());
        ASSERT_TRUE(test::eventually([] { return activeWindowName() != "Lumora"; }));
        const Outcome second = lumora({});
        EXPECT_EQ(second.status, 0) << second.err.toStdString();
        EXPECT_EQ(second.out, QStringLiteral("Lumora is already running."));
        EXPECT_TRUE(test::eventually([] { return activeWindowName() == "Lumora"; }))
            << "launch " << launch << ": " << activeWindowName().toStdString() << " has the focus";
    }
    EXPECT_EQ(first_.state(), QProcess::Running);
}

// A launcher's startup id reaches the window a command opens: named on it
// for the window manager, and the launch ended with "remove" once it is
// shown. A launch that opens no window is ended too, the first Lumora's
// own among them, and no later window carries a stale id.
TEST_F(InstanceTest, ALaunchsStartupIdGoesToTheWindowItOpensAndEndsTheLaunch)
{
    test::Compositor compositor;
    ASSERT_TRUE(compositor.started());
    StartupMessages messages;
    const auto id = [&](const char* what) {
        return QStringLiteral("lumora-test-%1-%2_TIME%3").arg(what).arg(::getpid()).arg(messages.now());
    };
    const auto removed = [&](const QString& startupId) {
        const QString remove = QStringLiteral("remove: ID=") + startupId;
        return test::eventually([&] { return messages.heard().contains(remove); });
    };
    const QString started = id("start");
    environment_.insert("DESKTOP_STARTUP_ID", started);
    ASSERT_TRUE(startFirst());
    EXPECT_TRUE(removed(started)) << "the tray program's own launch was left open";

    // A card to show again: a round ended with Esc.
    environment_.remove("DESKTOP_STARTUP_ID");
    const xcb_window_t desktop = messages.active();
    ASSERT_EQ(lumora({"rain"}).status, 0);
    ASSERT_TRUE(test::eventually([&] { return messages.active() != desktop; })) << "the round has no keyboard";
    ASSERT_TRUE(test::key("Escape"));
    ASSERT_TRUE(test::eventually([] { return activeWindowName() == "Your fortune card"; }, 20));

    const struct {
        const char* command;
        QString title;
    } windows[] = {{"settings", "Lumora"}, {"card", "Your fortune card"}, {"settings", "Lumora"}};
    for (const auto& w : windows) {
        const QString startupId = id(w.command);
        environment_.insert("DESKTOP_STARTUP_ID", startupId);
        const Outcome outcome = lumora({w.command});
        ASSERT_EQ(outcome.status, 0) << w.command << ": " << outcome.err.toStdString();
        ASSERT_TRUE(test::eventually([&] { return activeWindowName() == w.title; })) << w.command;
        EXPECT_EQ(QString::fromUtf8(messages.startupId(messages.active())), startupId) << w.command;
        EXPECT_TRUE(removed(startupId)) << w.command;
    }

    // Said with quotes where the id holds a space, as the messages' values are.
    environment_.insert("DESKTOP_STARTUP_ID", "lumora test card_TIME0");
    ASSERT_EQ(lumora({"card"}).status, 0);
    EXPECT_TRUE(removed(QStringLiteral("\"lumora test card_TIME0\"")));

    environment_.remove("DESKTOP_STARTUP_ID");
    const xcb_window_t before = messages.active();
    ASSERT_EQ(lumora({"settings"}).status, 0);
    ASSERT_TRUE(test::eventually([&] { return messages.active() != before && activeWindowName() == "Lumora"; }));
    EXPECT_EQ(QString::fromUtf8(messages.startupId(messages.active())), QString()) << "a stale startup id";

    const QString quitting = id("quit");
    environment_.insert("DESKTOP_STARTUP_ID", quitting);
    EXPECT_EQ(lumora({"quit"}).status, 0);
    EXPECT_TRUE(removed(quitting)) << "a launch that opens no window was left open";
}

TEST_F(InstanceTest, UnknownCommandsAndOptionsAreRefused)
{
    for (const char* bad : {"dance", "--frobnicate"}) {
        const Outcome outcome = lumora({bad});
        EXPECT_EQ(outcome.status, 2) << bad;
        EXPECT_TRUE(outcome.err.contains("unknown")) << outcome.err.toStdString();
    }
    // Terminal controls in the name reach the terminal escaped.
    const Outcome escape = lumora({"\x1b[2Jboom"});
    EXPECT_EQ(escape.status, 2);
    EXPECT_FALSE(escape.err.contains(QChar(0x1b))) << escape.err.toStdString();
    EXPECT_TRUE(escape.err.startsWith(R"(lumora: unknown command '\x1b[2Jboom')")) << escape.err.toStdString();
}

TEST_F(InstanceTest, AStoppedLumoraIsReportedAsNotAnswering)
{
    ASSERT_TRUE(startFirst());
    const ino_t inode = socketInode();
    ASSERT_EQ(::kill(pid_t(first_.processId()), SIGSTOP), 0);
    const QString notAnswering = QStringLiteral("lumora: Lumora is running but not answering (stopped or hung)");
    for (const QStringList& command : {QStringList{"rain"}, QStringList{"quit"}, QStringList{}}) {
        const Outcome outcome = lumora(command);
        EXPECT_EQ(outcome.status, 1) << command.join(' ').toStdString();
        EXPECT_EQ(outcome.err, notAnswering) << command.join(' ').toStdString();
        EXPECT_EQ(outcome.out, QString()) << command.join(' ').toStdString();
    }
    // Its queue full, as after many commands while stopped: the connection
    // is refused for now (EAGAIN), yet nobody may take over the socket.
    {
        std::vector<UniqueFd> queued;
        for (int i = 0; i < 1000; ++i) {
            UniqueFd fd = connectNow();
            if (!fd) break;
            queued.push_back(std::move(fd));
        }
        ASSERT_LT(queued.size(), 1000u) << "the queue never filled";
        for (const QStringList& command : {QStringList{"rain"}, QStringList{}}) {
            const Outcome outcome = lumora(command);
            EXPECT_EQ(outcome.status, 1) << command.join(' ').toStdString();
            EXPECT_EQ(outcome.err, notAnswering) << command.join(' ').toStdString();
        }
        EXPECT_EQ(socketInode(), inode) << "a second Lumora took the socket";
    }
    ASSERT_EQ(::kill(pid_t(first_.processId()), SIGCONT), 0);
    // Answered after the two given up on, which it must not carry out late.
    std::optional<SingleInstance::Reply> reply;
    EXPECT_TRUE(test::eventually([&] { return (reply = sendCommand("ping", socket(), 1000)).has_value(); }, 30))
        << "the same instance answers once it runs again";
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 0);
    EXPECT_EQ(first_.state(), QProcess::Running) << "the quit sent while it was stopped was carried out";
    EXPECT_EQ(lumora({"quit"}).status, 0);
    EXPECT_TRUE(test::eventually([&] { return first_.state() == QProcess::NotRunning; }, 20));
}

// What a session does at logout: SIGTERM, here 100 ms after a keystroke in
// a couplet line, whose write waits a moment for the next key. Lumora ends
// as its Quit does: the line is written, the socket removed, status 0.
TEST_F(InstanceTest, SigtermRightAfterAKeystrokeKeepsIt)
{
    ASSERT_TRUE(startFirst());
    ASSERT_TRUE(openSettings());
    const QString file = dir_.filePath("config/Lumora/settings.json");
    const auto stored = [&] {
        QFile json(file);
        return json.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(json.readAll()).object().value("options").toObject()
                                              : QJsonObject();
    };
    // Alt+C turns the couplets on (written at once) and takes the focus; the first line is next.
    ASSERT_TRUE(test::key("alt+c"));
    ASSERT_TRUE(test::eventually([&] { return stored().value("couplets").toBool(); }));
    ASSERT_TRUE(test::key("Tab"));
    ASSERT_TRUE(test::key("x"));
    QThread::msleep(100);
    ASSERT_EQ(::kill(pid_t(first_.processId()), SIGTERM), 0);
    ASSERT_TRUE(test::eventually([&] { return first_.state() == QProcess::NotRunning; }, 20));
    EXPECT_EQ(first_.exitStatus(), QProcess::NormalExit) << "ended by the signal";
    EXPECT_EQ(first_.exitCode(), 0);
    EXPECT_EQ(stored().value("right").toString(), "x") << "the keystroke was lost";
    EXPECT_FALSE(QFileInfo::exists(socket())) << "the socket was left behind";
}

// Without XDG_RUNTIME_DIR the socket's folder is one of the temporary
// directory, which another local user can make first. Lumora then says so
// in one line instead of waiting, warning and starting one more instance.
TEST_F(InstanceTest, AFolderTakenByAnotherUserIsRefusedInOneLine)
{
    const QString tmp = dir_.filePath("tmp");
    const QString taken = tmp + "/lumora-" + QString::number(::geteuid());
    const passwd* user = ::getpwuid(::geteuid());
    ASSERT_NE(user, nullptr);
    // Root can hand the folders to another user; anyone can leave them open to all.
    const bool root = ::geteuid() == 0;
    for (const QString& folder : {taken, tmp + "/runtime-" + QString::fromLocal8Bit(user->pw_name)}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        const QByteArray path = QFile::encodeName(folder);
        if (root) {
            ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0);
            ASSERT_EQ(::chmod(path.constData(), 0700), 0);
        } else {
            ASSERT_EQ(::chmod(path.constData(), 0777), 0);
        }
    }
    environment_.remove("XDG_RUNTIME_DIR");
    environment_.insert("TMPDIR", tmp);
    for (const QStringList& arguments : {QStringList{"rain"}, QStringList{}}) {
        const Outcome outcome = lumora(arguments);
        const std::string which = arguments.isEmpty() ? "lumora" : "lumora rain";
        EXPECT_EQ(outcome.status, 1) << which;
        EXPECT_FALSE(outcome.err.contains('\n')) << which << ": " << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.contains(taken)) << which << ": " << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.contains(root ? "another user" : "0777")) << which << ": " << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.contains("XDG_RUNTIME_DIR")) << which << ": " << outcome.err.toStdString();
    }
    EXPECT_EQ(QDir(taken).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList())
        << "nothing was made in the other user's folder";
}

TEST_F(InstanceTest, EachCommandExplainsItself)
{
    for (const char* command : {"rain", "fireworks", "settings", "card", "quit", "render"}) {
        for (const char* help : {"--help", "-h"}) {
            const Outcome outcome = lumora({command, help});
            EXPECT_EQ(outcome.status, 0) << command << " " << help << ": " << outcome.err.toStdString();
            EXPECT_TRUE(outcome.out.startsWith(QStringLiteral("Usage: lumora %1").arg(command)))
                << outcome.out.toStdString();
        }
    }
    // Nothing was started to answer a question.
    EXPECT_FALSE(sendCommand("ping", socket(), 500).has_value());
    // Any other argument still is one too many.
    EXPECT_EQ(lumora({"rain", "now"}).status, 2);
}

// Without a display server Lumora says so at once instead of Qt's abort,
// and a command does not wait for a Lumora that cannot start. Without a
// runtime folder it says so once.
TEST_F(InstanceTest, WithoutAGraphicalSessionItSaysWhyAtOnce)
{
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"}) {
        environment_.remove(variable);
    }
    // Qt's stand-in runtime folder goes under TMPDIR: none of another run's.
    environment_.insert("TMPDIR", dir_.path());
    const QString why = QStringLiteral("no graphical session: DISPLAY and WAYLAND_DISPLAY are unset");
    for (const QStringList& arguments : {QStringList{}, QStringList{"rain"}, QStringList{"settings"}}) {
        const Outcome outcome = lumora(arguments);
        EXPECT_EQ(outcome.status, 1) << arguments.join(' ').toStdString();
        EXPECT_TRUE(outcome.err.contains(why)) << outcome.err.toStdString();
        EXPECT_FALSE(outcome.err.contains("QStandardPaths")) << outcome.err.toStdString();
        EXPECT_EQ(outcome.err.count("XDG_RUNTIME_DIR"), 1) << outcome.err.toStdString();
    }
}

// Quit ends Lumora whatever runs: the round's window refuses only the
// window manager's close, not the application's own.
TEST_F(InstanceTest, QuitDuringARoundEndsLumora)
{
    test::Compositor compositor;
    ASSERT_TRUE(compositor.started());
    ASSERT_TRUE(startFirst());
    const Outcome rain = lumora({"rain"});
    ASSERT_EQ(rain.status, 0) << rain.err.toStdString();
    const Outcome quit = lumora({"quit"});
    EXPECT_EQ(quit.status, 0);
    EXPECT_TRUE(first_.waitForFinished(5000)) << "still running after quit";
    EXPECT_EQ(first_.exitCode(), 0);
}

// Killed, or ended at once by Qt when the display server goes: the socket
// file goes all the same, and the next start finds nobody.
TEST_F(InstanceTest, TheSocketGoesWithTheProgramHoweverItEnds)
{
    ASSERT_TRUE(startFirst());
    const ino_t first = socketInode();
    ASSERT_NE(first, ino_t(0));
    first_.kill();
    ASSERT_TRUE(first_.waitForFinished(10000));
    EXPECT_TRUE(test::eventually([&] { return socketInode() == 0; })) << "the socket file stays";
    EXPECT_FALSE(sendCommand("ping", socket(), 500).has_value());
    ASSERT_TRUE(startFirst());
    EXPECT_NE(socketInode(), ino_t(0));
}

}  // namespace
}  // namespace lumora
