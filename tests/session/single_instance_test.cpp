#include "session/single_instance.h"

#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace lumora {
namespace {

using Reply = SingleInstance::Reply;

}  // namespace

void PrintTo(const SingleInstance::Reply& reply, std::ostream* out)
{
    *out << reply.status << " \"" << reply.message.toStdString() << '"';
}

namespace {

using Listen = SingleInstance::Listen;

// Runs `work` on another thread, the way a second process would block on
// its socket, while this thread's event loop serves the instance.
template <typename Work>
auto meanwhile(Work work)
{
    auto result = std::async(std::launch::async, std::move(work));
    const bool done = test::eventually(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30);
    if (!done) ADD_FAILURE() << "the other side hangs";
    return result.get();
}

// Writes raw bytes as a peer and collects everything the instance answers
// until it closes the connection. With no bytes the peer hangs up at once.
QByteArray exchange(const QString& name, const QByteArray& bytes)
{
    return meanwhile([name, bytes] {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (!socket.waitForConnected(5000)) return QByteArray("<no connection>");
        socket.write(bytes);
        if (bytes.isEmpty()) socket.disconnectFromServer();
        QByteArray answer;
        const QDeadlineTimer deadline(10000);
        while (socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired()) {
            socket.waitForReadyRead(100);
            answer += socket.readAll();
        }
        return answer + socket.readAll();
    });
}

// A single_instance_peer process, reaped when it goes out of scope.
class Peer {
public:
    explicit Peer(const QStringList& arguments)
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(LUMORA_SINGLE_INSTANCE_PEER), arguments);
    }
    ~Peer()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
    // The peer's next line of output.
    QString line()
    {
        const QDeadlineTimer deadline(20000);
        while (!process_.canReadLine() && !deadline.hasExpired()) {
            if (!process_.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) break;
        }
        return QString::fromUtf8(process_.readLine()).trimmed();
    }
    // Whether the peer says nothing for a while, as when it waits.
    bool quiet(int milliseconds) { return !process_.canReadLine() && !process_.waitForReadyRead(milliseconds); }
    // A crash: no chance to close the socket or release the lock.
    void crash()
    {
        process_.kill();
        process_.waitForFinished(10000);
    }
    bool ended() { return process_.state() == QProcess::NotRunning || process_.waitForFinished(10000); }
    pid_t pid() const { return pid_t(process_.processId()); }

private:
    QProcess process_;
};

// A FIFO that "listen" peers wait on: closing it wakes them all at once, so
// their attempts overlap as closely as the machine allows.
class Gate {
public:
    explicit Gate(const QString& path) : path_(path)
    {
        const QByteArray file = QFile::encodeName(path);
        if (::mkfifo(file.constData(), 0600) == 0) fd_ = ::open(file.constData(), O_RDWR | O_CLOEXEC);
    }
    ~Gate() { open(); }
    QString path() const { return path_; }
    void open()
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    QString path_;
    int fd_ = -1;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString name() const { return dir_.filePath(QStringLiteral("lumora.socket")); }
    // A "listen" peer that has started and waits at `gate`.
    std::unique_ptr<Peer> waitingPeer(const Gate& gate, QStringList more = {})
    {
        auto peer = std::make_unique<Peer>(QStringList{"listen", name(), gate.path()} + more);
        EXPECT_EQ(peer->line(), QLatin1String("ready"));
        return peer;
    }

    QTemporaryDir dir_;  // made 0700, as a runtime directory is
};

TEST_F(SingleInstanceTest, OnlyTheFirstListensUntilItCloses)
{
    auto first = std::make_unique<SingleInstance>(name());
    EXPECT_EQ(first->listen(), Listen::listening);
    EXPECT_EQ(first->listen(), Listen::listening) << "asking again changes nothing";
    SingleInstance second(name());
    EXPECT_EQ(second.listen(), Listen::taken);
    first.reset();
    EXPECT_EQ(second.listen(), Listen::listening) << "the name is free once the first has gone";
}

TEST_F(SingleInstanceTest, CommandReachesTheHandlerAndItsReplyComesBack)
{
    SingleInstance instance(name());
    ASSERT_EQ(instance.listen(), Listen::listening);
    QStringList received;
    instance.handle = [&](const QString& command, const SingleInstance::Activation&) -> Reply {
        received << command;
        if (command == QLatin1String("rain")) return {1, QStringLiteral("Leave full screen to play")};
        if (command == QLatin1String("card")) return {0, QStringLiteral("Two lines\nand a back\\slash")};
        if (command == QStringLiteral("福")) return {0, QStringLiteral("恭喜发财")};
        return {0, QString()};
    };
    const struct {
        QString command;
        Reply reply;
    } cases[] = {
        {QStringLiteral("rain"), {1, QStringLiteral("Leave full screen to play")}},
        {QStringLiteral("card"), {0, QStringLiteral("Two lines\nand a back\\slash")}},
        {QStringLiteral("福"), {0, QStringLiteral("恭喜发财")}},
        {QStringLiteral("quit"), {0, QString()}},
    };
    for (const auto& c : cases) {
        const auto reply = meanwhile([&] { return sendCommand(c.command, name()); });
        ASSERT_TRUE(reply) << c.command.toStdString();
        EXPECT_EQ(*reply, c.reply) << c.command.toStdString();
    }
    EXPECT_EQ(received, (QStringList{"rain", "card", "福", "quit"}));
}

TEST_F(SingleInstanceTest, CommandsWithoutAnAnsweringInstance)
{
    EXPECT_EQ(sendCommand(QStringLiteral("rain"), name()), std::nullopt) << "nobody listens";

    SingleInstance instance(name());
    ASSERT_EQ(instance.listen(), Listen::listening);
    const auto starting = meanwhile([&] { return sendCommand(QStringLiteral("rain"), name()); });
    ASSERT_TRUE(starting);
    EXPECT_EQ(starting->status, 1) << "no handler yet";

    bool called = false;
    instance.handle = [&](const QString&, const SingleInstance::Activation&) -> Reply {
        called = true;
        return {};
    };
    for (const QString& command : {QStringLiteral("rain\nquit"), QString(), QString(2000, QLatin1Char('a'))}) {
        const auto reply = sendCommand(command, name());
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 2) << "refused before sending: " << command.left(20).toStdString();
    }
    EXPECT_FALSE(called);
}

TEST_F(SingleInstanceTest, MalformedRequestsAreRefusedAndTheInstanceCarriesOn)
{
    SingleInstance instance(name());
    ASSERT_EQ(instance.listen(), Listen::listening);
    QStringList received;
    instance.handle = [&](const QString& command, const SingleInstance::Activation&) -> Reply {
        received << command;
        return {0, QStringLiteral("pong")};
    };
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty line", "\n"},
        {"invalid UTF-8", "ra\xff\xfein\n"},
        {"control character", "ra\x01in\n"},
        {"carriage return", "rain\r\n"},
        {"just over the limit", QByteArray(SingleInstance::maxRequestBytes + 1, 'a') + '\n'},
        {"no line break, over the limit", QByteArray(SingleInstance::maxRequestBytes + 10, 'a')},
        {"a megabyte", QByteArray(1 << 20, 'a') + '\n'},
    };
    for (const auto& c : cases) {
        const QByteArray answer = exchange(name(), c.bytes);
        EXPECT_TRUE(answer.startsWith("2 ")) << c.what << ": " << answer.left(80).toStdString();
        EXPECT_TRUE(answer.endsWith('\n')) << c.what;
    }
    EXPECT_TRUE(received.isEmpty()) << received.join(',').toStdString();

    // A peer that says nothing, and one that sends two lines: only the first counts.
    EXPECT_EQ(exchange(name(), QByteArray()), QByteArray());
    EXPECT_EQ(exchange(name(), "ping\nquit\n"), "0 pong\n");
    const QByteArray longest(SingleInstance::maxRequestBytes, 'b');
    EXPECT_EQ(exchange(name(), longest + '\n'), "0 pong\n");
    EXPECT_EQ(received, (QStringList{"ping", QString::fromLatin1(longest)}));
}

// The tokens of the sender's launch cross with its command, whatever bytes
// they hold; an older peer's bare command and fields of later peers still
// work, and a field that is not name=value is refused with nothing done.
TEST_F(SingleInstanceTest, TheLaunchsTokensCrossWithTheCommand)
{
    SingleInstance instance(name());
    ASSERT_EQ(instance.listen(), Listen::listening);
    QStringList commands;
    std::vector<SingleInstance::Activation> received;
    instance.handle = [&](const QString& command, const SingleInstance::Activation& activation) -> Reply {
        commands << command;
        received.push_back(activation);
        return {0, QStringLiteral("shown")};
    };
    using Activation = SingleInstance::Activation;
    const QByteArray longest(InstanceRequest::maxTokenBytes, 'x');
    const struct {
        const char* what;
        Activation sent;
        Activation arrives;
    } tokens[] = {
        {"none", {}, {}},
        {"X11's", {"openbox-12-host-lumora-0_TIME4711", {}}, {"openbox-12-host-lumora-0_TIME4711", {}}},
        {"Wayland's", {{}, "b1946ac92492d2347c6235b4d2611184"}, {{}, "b1946ac92492d2347c6235b4d2611184"}},
        {"both, with spaces, slashes, = and %", {"gnome-shell/Text Editor/2849-9-host_TIME12", "a=b%c d"},
         {"gnome-shell/Text Editor/2849-9-host_TIME12", "a=b%c d"}},
        {"UTF-8", {"启动-1", "令牌"}, {"启动-1", "令牌"}},
        {"the longest", {longest, longest}, {longest, longest}},
        // Left out by the sender; the command still goes.
        {"too long", {longest + 'x', "kept"}, {{}, "kept"}},
        {"a line break", {"a\nb", "c\rd"}, {}},
    };
    for (const auto& c : tokens) {
        const auto reply = meanwhile([&] { return sendCommand("settings", name(), 3000, nullptr, c.sent); });
        ASSERT_TRUE(reply) << c.what;
        EXPECT_EQ(reply->status, 0) << c.what;
        ASSERT_FALSE(received.empty()) << c.what;
        EXPECT_EQ(received.back(), c.arrives) << c.what;
    }
    EXPECT_EQ(commands, QStringList(std::size(tokens), QStringLiteral("settings")));

    const struct {
        const char* what;
        QByteArray bytes;
        QByteArray answer;
        Activation arrives;
    } raw[] = {
        {"an older peer's", "settings\n", "0 shown\n", {}},
        {"a later peer's field", "settings colour=red startup-id=abc\n", "0 shown\n", {"abc", {}}},
        {"lower-case escapes", "card activation-token=%c3%a9\n", "0 shown\n", {{}, "\xc3\xa9"}},
        {"no value", "settings startup-id\n", "2 ", {}},
        {"empty value", "settings startup-id=\n", "2 ", {}},
        {"two spaces", "settings  startup-id=a\n", "2 ", {}},
        {"a leading space", " settings\n", "2 ", {}},
        {"a broken escape", "settings startup-id=a%4\n", "2 ", {}},
        {"a reserved character", "settings startup-id=a/b\n", "2 ", {}},
        {"an escaped control", "settings startup-id=a%0Ab\n", "2 ", {}},
        {"an escaped broken UTF-8", "settings startup-id=%FF\n", "2 ", {}},
    };
    for (const auto& c : raw) {
        received.clear();
        const QByteArray answer = exchange(name(), c.bytes);
        EXPECT_TRUE(answer.startsWith(c.answer)) << c.what << ": " << answer.toStdString();
        if (c.answer.startsWith('0')) {
            ASSERT_EQ(received.size(), 1u) << c.what;
            EXPECT_EQ(received.front(), c.arrives) << c.what;
        } else {
            EXPECT_TRUE(received.empty()) << c.what << ": refused, yet handled";
        }
    }
}

// Raw connections, made at once, that send nothing unless told: a flood, or
// senders that give up.
class IdleConnections {
public:
    IdleConnections(const QString& name, int count)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(name);
        std::memcpy(address.sun_path, path.constData(), std::min<size_t>(path.size(), sizeof address.sun_path - 1));
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) break;
            // A full queue refuses more (EAGAIN): the flood is as big as the instance lets it be.
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                ::close(fd);
                break;
            }
            fds_.push_back(fd);
        }
    }
    ~IdleConnections()
    {
        for (const int fd : fds_) ::close(fd);
    }
    int size() const { return int(fds_.size()); }
    // Sends `bytes` on every connection.
    bool send(const QByteArray& bytes) const
    {
        for (const int fd : fds_) {
            if (::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) != bytes.size()) return false;
        }
        return true;
    }
    // Ends the sending half of the first connection and reads until the instance hangs up.
    QByteArray answerAfterEndingTheRequest() const
    {
        const int fd = fds_.front();
        ::shutdown(fd, SHUT_WR);
        QByteArray answer;
        for (;;) {
            pollfd watch{fd, POLLIN, 0};
            if (::poll(&watch, 1, 10000) != 1) return answer + "<silence>";
            char bytes[256];
            const ssize_t got = ::recv(fd, bytes, sizeof bytes, 0);
            if (got <= 0) return answer;
            answer.append(bytes, got);
        }
    }
    // How many the instance has hung up on (end of file or reset).
    int closedByTheInstance() const
    {
        int closed = 0;
        for (const int fd : fds_) {
            pollfd watch{fd, POLLIN, 0};
            char byte = 0;
            if (::poll(&watch, 1, 0) == 1 && ::recv(fd, &byte, 1, MSG_PEEK) <= 0) ++closed;
        }
        return closed;
    }

private:
    std::vector<int> fds_;
};

// A sender that hung up before its command was read gave up on it (the
// instance was stopped, say): carried out late, a quit or a rain would surprise.
TEST_F(SingleInstanceTest, ACommandWhoseSenderGaveUpIsNotCarriedOut)
{
    SingleInstance instance(name());
    ASSERT_EQ(instance.listen(), Listen::listening);
    QStringList received;
    instance.handle = [&](const QString& command, const SingleInstance::Activation&) -> Reply {
        received << command;
        return {0, QStringLiteral("done")};
    };
    {
        // Sent and closed before this thread's event loop runs again.
        IdleConnections gaveUp(name(), 1);
        ASSERT_EQ(gaveUp.size(), 1);
        ASSERT_TRUE(gaveUp.send("quit\n"));
    }
    // Connections are taken in order, so once this one is answered the other has been read.
    EXPECT_EQ(meanwhile([&] { return sendCommand(QStringLiteral("rain"), name()); }), (Reply{0, QStringLiteral("done")}));
    EXPECT_EQ(received, QStringList{"rain"});

    // Ending only the sending half, as socat and nc do, still waits for the answer.
    const QByteArray answer = meanwhile([&] {
        IdleConnections halfClosed(name(), 1);
        if (halfClosed.size() != 1 || !halfClosed.send("card\n")) return QByteArray("<not sent>");
        return halfClosed.answerAfterEndingTheRequest();
    });
    EXPECT_EQ(answer, "0 done\n");
    EXPECT_EQ(received, (QStringList{"rain", "card"}));
}

TEST_F(SingleInstanceTest, LeftoversOfACrashedStartAreTakenOver)
{
    {
        Gate gate(dir_.filePath(QStringLiteral("gate")));
        const auto crashed = waitingPeer(gate);
        gate.open();
        ASSERT_EQ(crashed->line(), QLatin1String("listening"));
        crashed->crash();
        ASSERT_TRUE(QFile::exists(name()));
        SingleInstance instance(name());
        EXPECT_EQ(instance.listen(), Listen::listening) << "over the socket of a killed instance";
    }
    {
        Peer crashed({"lock", name()});
        ASSERT_EQ(crashed.line(), QLatin1String("locked"));
        crashed.crash();
        ASSERT_TRUE(QFile::exists(name() + QStringLiteral(".lock")));
        SingleInstance instance(name());
        EXPECT_EQ(instance.listen(), Listen::listening) << "despite the start-up lock of a killed process";
    }
}

TEST_F(SingleInstanceTest, SimultaneousStartsLeaveExactlyOneInstance)
{
    Gate gate(dir_.filePath(QStringLiteral("gate")));
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < 8; ++i) peers.push_back(waitingPeer(gate));
    gate.open();
    int listening = 0;
    int taken = 0;
    for (auto& peer : peers) {
        const QString outcome = peer->line();
        if (outcome == QLatin1String("listening")) ++listening;
        else if (outcome == QLatin1String("taken")) ++taken;
        else ADD_FAILURE() << outcome.toStdString();
    }
    EXPECT_EQ(listening, 1);
    EXPECT_EQ(taken, 7);
    const auto pong = sendCommand(QStringLiteral("ping"), name());
    ASSERT_TRUE(pong);
    EXPECT_TRUE(pong->message.startsWith(QLatin1String("pong "))) << pong->message.toStdString();
    EXPECT_EQ(sendCommand(QStringLiteral("quit"), name()), (Reply{0, QStringLiteral("bye")}));
    for (auto& peer : peers) EXPECT_TRUE(peer->ended());
}

// Racing starts rarely overlap on a busy machine, so the turn-taking they
// rely on is also checked directly: a start waits while another is midway.
TEST_F(SingleInstanceTest, AStartWaitsItsTurn)
{
    Peer midway({"lock", name()});
    ASSERT_EQ(midway.line(), QLatin1String("locked"));
    Gate gate(dir_.filePath(QStringLiteral("gate")));
    const auto next = waitingPeer(gate);
    gate.open();
    EXPECT_TRUE(next->quiet(500));
    EXPECT_FALSE(QFile::exists(name()));
    midway.crash();
    EXPECT_EQ(next->line(), QLatin1String("listening"));
    EXPECT_EQ(sendCommand(QStringLiteral("quit"), name()), (Reply{0, QStringLiteral("bye")}));
}

TEST_F(SingleInstanceTest, RefusesADirectoryOthersCanReach)
{
    const QString open = dir_.filePath(QStringLiteral("open"));
    ASSERT_EQ(::mkdir(QFile::encodeName(open).constData(), 0755), 0);
    SingleInstance instance(open + QStringLiteral("/lumora.socket"));
    EXPECT_EQ(instance.listen(), Listen::failed);
    EXPECT_TRUE(instance.errorString().contains(QLatin1String("0755"))) << instance.errorString().toStdString();

    // A missing directory is made, closed to others.
    const QString fresh = dir_.filePath(QStringLiteral("fresh"));
    SingleInstance made(fresh + QStringLiteral("/lumora.socket"));
    EXPECT_EQ(made.listen(), Listen::listening) << made.errorString().toStdString();
    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Sets an environment variable for one scope, then puts back what was there.
class Environment {
public:
    Environment(const char* name, const std::optional<QString>& value)
        : name_(name), old_(qEnvironmentVariableIsSet(name) ? std::optional(qEnvironmentVariable(name)) : std::nullopt)
    {
        set(value);
    }
    ~Environment() { set(old_); }

private:
    void set(const std::optional<QString>& value)
    {
        if (value) qputenv(name_, value->toLocal8Bit());
        else qunsetenv(name_);
    }
    const char* name_;
    std::optional<QString> old_;
};

// The socket's place: the runtime directory when it is the user's private
// one, else a private folder of the temporary directory, else none (another
// user could have made that folder first and listen there).
TEST_F(SingleInstanceTest, DefaultPlaceIsPrivateOrNone)
{
    const QString tmp = dir_.filePath(QStringLiteral("tmp"));
    const QString own = tmp + QStringLiteral("/lumora-") + QString::number(::geteuid());
    const QString open = dir_.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkpath(tmp));
    ASSERT_EQ(::mkdir(QFile::encodeName(open).constData(), 0755), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(dir_.path()).constData(), QFile::encodeName(tmp + "/elsewhere").constData()), 0);
    const Environment temporary("TMPDIR", tmp);
    const struct {
        const char* what;
        std::optional<QString> runtime;
        std::function<void()> prepare;  // what another user (or an old run) left in the temporary directory
        QString name;                   // empty: no place
        const char* problem;
    } cases[] = {
        {"runtime directory", dir_.path(), [] {}, dir_.filePath(QStringLiteral("lumora.socket")), ""},
        {"no runtime directory", std::nullopt, [] {}, own + QStringLiteral("/lumora.socket"), ""},
        {"runtime directory open to others", open, [] {}, own + QStringLiteral("/lumora.socket"), "0755"},
        {"folder left open to others", std::nullopt, [&] { ::chmod(QFile::encodeName(own).constData(), 0777); },
         QString(), "0777"},
        {"runtime directory and folder both open", open,
         [&] { ::chmod(QFile::encodeName(own).constData(), 0777); }, QString(), "0755"},
        {"a link in the folder's place", std::nullopt,
         [&] {
             ::rmdir(QFile::encodeName(own).constData());
             ::symlink(QFile::encodeName(dir_.path()).constData(), QFile::encodeName(own).constData());
         },
         QString(), "not a directory"},
    };
    for (const auto& c : cases) {
        const Environment runtime("XDG_RUNTIME_DIR", c.runtime);
        c.prepare();
        const SingleInstance::Place place = SingleInstance::defaultPlace();
        EXPECT_EQ(place.name, c.name) << c.what;
        EXPECT_TRUE(place.problem.contains(QLatin1String(c.problem))) << c.what << ": " << place.problem.toStdString();
        // A place without a problem says none.
        if (*c.problem == '\0') {
            EXPECT_EQ(place.problem, QString()) << c.what;
        }
    }
}

// Idle connections against an instance left few file descriptors: it runs
// out of them, yet keeps its socket, hangs up on each idler in turn and
// then answers the user's command.
TEST_F(SingleInstanceTest, AFloodOfIdleConnectionsDoesNotTakeTheSocket)
{
    Gate gate(dir_.filePath(QStringLiteral("gate")));
    const auto instance = waitingPeer(gate, {"--spare-files", "6", "--wait", "300"});
    gate.open();
    ASSERT_EQ(instance->line(), QLatin1String("listening"));

    IdleConnections flood(name(), 200);
    ASSERT_GT(flood.size(), 6) << "enough to run the instance out of descriptors";
    EXPECT_TRUE(test::eventually([&] { return flood.closedByTheInstance() == flood.size(); }, 60))
        << flood.closedByTheInstance() << " of " << flood.size() << " idle connections closed";
    struct stat info{};
    ASSERT_EQ(::lstat(QFile::encodeName(name()).constData(), &info), 0) << "the socket file is gone";
    EXPECT_TRUE(S_ISSOCK(info.st_mode));

    const auto pong = sendCommand(QStringLiteral("ping"), name());
    ASSERT_TRUE(pong) << "the instance no longer answers";
    EXPECT_TRUE(pong->message.startsWith(QLatin1String("pong "))) << pong->message.toStdString();
    SingleInstance second(name());
    EXPECT_EQ(second.listen(), Listen::taken) << "a second instance could start";
    EXPECT_EQ(sendCommand(QStringLiteral("quit"), name()), (Reply{0, QStringLiteral("bye")}));
    EXPECT_TRUE(instance->ended());
}

// The inode of the socket file, so a test can tell the same socket from a new one.
ino_t socketInode(const QString& name)
{
    struct stat info{};
    return ::lstat(QFile::encodeName(name).constData(), &info) == 0 && S_ISSOCK(info.st_mode) ? info.st_ino : 0;
}

// A stopped instance whose accept queue is full refuses connections with
// EAGAIN: it is alive all the same, so no command may take it for gone and
// no start may take its name.
TEST_F(SingleInstanceTest, AFullQueueIsALiveInstance)
{
    Gate gate(dir_.filePath(QStringLiteral("gate")));
    const auto instance = waitingPeer(gate);
    gate.open();
    ASSERT_EQ(instance->line(), QLatin1String("listening"));
    const ino_t inode = socketInode(name());
    ASSERT_NE(inode, 0u);

    ASSERT_EQ(::kill(instance->pid(), SIGSTOP), 0);
    IdleConnections queue(name(), 1000);  // as many as the queue takes
    ASSERT_LT(queue.size(), 1000) << "the queue never filled";
    NoAnswer why = NoAnswer::nobody;
    EXPECT_EQ(sendCommand(QStringLiteral("ping"), name(), 500, &why), std::nullopt);
    EXPECT_EQ(why, NoAnswer::notAnswering);
    {
        SingleInstance second(name());
        EXPECT_EQ(second.listen(), Listen::taken) << "a second instance took over";
    }
    EXPECT_EQ(socketInode(name()), inode) << "the live socket was replaced";

    ASSERT_EQ(::kill(instance->pid(), SIGCONT), 0);
    EXPECT_TRUE(test::eventually([&] {
        const auto pong = sendCommand(QStringLiteral("ping"), name(), 1000);
        return pong && pong->message == QStringLiteral("pong %1").arg(instance->pid());
    }, 30)) << "the first instance no longer answers";
    EXPECT_EQ(sendCommand(QStringLiteral("quit"), name()), (Reply{0, QStringLiteral("bye")}));
    EXPECT_TRUE(instance->ended());
}

// Connections that are held open and send nothing, made as fast as the
// instance takes them, up to 1,100 at a 1,024-descriptor limit: a command
// sent meanwhile is answered within its usual wait.
TEST_F(SingleInstanceTest, IdleConnectionsDoNotKeepACommandWaiting)
{
    Gate gate(dir_.filePath(QStringLiteral("gate")));
    const auto instance = waitingPeer(gate, {"--files", "1024"});
    gate.open();
    ASSERT_EQ(instance->line(), QLatin1String("listening"));

    std::atomic<int> held{0};
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(name());
        std::memcpy(address.sun_path, path.constData(), std::min<size_t>(path.size(), sizeof address.sun_path - 1));
        std::vector<int> fds;
        while (!stop && fds.size() < 1100) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) break;
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                fds.push_back(fd);
                held = int(fds.size());
            } else {
                ::close(fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the queue is full for now
            }
        }
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const int fd : fds) ::close(fd);
    });
    struct Join {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Join()
        {
            stop = true;
            thread.join();
        }
    } join{stop, flood};

    for (const int holding : {100, 1100}) {
        if (!test::eventually([&] { return held >= holding; }, 30)) {
            ADD_FAILURE() << "the flood holds only " << held << " connections, not " << holding;
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        const auto pong = sendCommand(QStringLiteral("ping"), name());
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        std::printf("ping answered under %d held connections in %lld ms\n", int(held), static_cast<long long>(ms));
        ASSERT_TRUE(pong) << "no answer under " << held << " held connections";
        EXPECT_TRUE(pong->message.startsWith(QLatin1String("pong "))) << pong->message.toStdString();
    }
    stop = true;
    EXPECT_EQ(sendCommand(QStringLiteral("quit"), name()), (Reply{0, QStringLiteral("bye")}));
    EXPECT_TRUE(instance->ended());
}

// Only root can be two users at once here: an instance run as "nobody" and
// a peer run as root must not talk to each other either way.
TEST_F(SingleInstanceTest, AnotherUsersInstanceAndPeersAreRefused)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a second user";
    constexpr uid_t nobody = 65534;
    ASSERT_EQ(::chown(QFile::encodeName(dir_.path()).constData(), nobody, nobody), 0);
    Gate gate(dir_.filePath(QStringLiteral("gate")));
    ASSERT_EQ(::chown(QFile::encodeName(gate.path()).constData(), nobody, nobody), 0);
    const auto other = waitingPeer(gate, {"--user", QString::number(nobody)});
    gate.open();
    ASSERT_EQ(other->line(), QLatin1String("listening"));

    EXPECT_EQ(sendCommand(QStringLiteral("ping"), name()), std::nullopt) << "the instance of another user";
    EXPECT_EQ(exchange(name(), "ping\n"), QByteArray()) << "a peer of another user";

    SingleInstance mine(name());
    EXPECT_EQ(mine.listen(), Listen::failed) << "the directory is not root's";
}

}  // namespace
}  // namespace lumora
