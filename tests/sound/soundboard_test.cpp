// The round's sounds: heard on the test desktop's null sink, silent when
// they should be, taking turns, and surviving a sound server that dies.

#include "sound/sound_player.h"
#include "sound/soundboard.h"
#include "tests/sound/recording.h"
#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <filesystem>
#include <memory>
#include <string>

#include <signal.h>
#include <sys/prctl.h>

namespace lumora {
namespace {

bool anyPlaying(const Soundboard& board)
{
    if (board.opener() && board.opener()->isPlaying()) return true;
    for (int i = 0; i < board.coinPlayers(); ++i) {
        if (board.coinPlayer(i)->isPlaying()) return true;
    }
    return false;
}

// Plays `steps` ('s' start, 'c' coin, 'e' end) and records what the sink
// gets until every player is quiet; the loudest sample.
int peakOf(Soundboard& board, const std::string& steps, test::Recording& recording)
{
    if (!recording.ready()) return -1;
    const qint64 from = recording.mark();
    for (char step : steps) {
        if (step == 's') board.start();
        if (step == 'c') board.coin();
        if (step == 'e') board.end();
    }
    if (!test::eventually([&] { return !anyPlaying(board); })) return -1;
    if (!recording.record(0.2)) return -1;
    return recording.peakSince(from);
}

class SoundboardTest : public test::RecordedSuite {};

TEST_F(SoundboardTest, ARoundIsHeardFromItsStartToItsEnd)
{
    LUMORA_REQUIRE_DESKTOP();
    Soundboard board;
    EXPECT_GT(peakOf(board, "scc", monitor()), 2000);
    board.end();
    // Cut off at once: nothing reaches the output.
    EXPECT_EQ(peakOf(board, "scce", monitor()), 0);
}

TEST_F(SoundboardTest, IsSilentAndMakesNoPlayersOutsideARound)
{
    LUMORA_REQUIRE_DESKTOP();
    struct Case {
        const char* name;
        std::string steps;
        bool opener;
        int coinPlayers;
        int next;
    };
    const Case cases[] = {
        {"never started", "ccece", false, 0, 0},
        {"ended before anything played", "seccc", true, 0, 0},
        {"ended twice", "seecc", true, 0, 0},
        {"a catch after the end", "scecc", true, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Soundboard board;
        EXPECT_EQ(peakOf(board, c.steps, monitor()), 0);
        EXPECT_FALSE(board.isPlaying());
        EXPECT_EQ(board.opener() != nullptr, c.opener);
        EXPECT_EQ(board.coinPlayers(), c.coinPlayers);
        EXPECT_EQ(board.next(), c.next);
        for (int i = 0; i < board.coinPlayers(); ++i) EXPECT_EQ(board.coinPlayer(i)->plays(), i < c.next ? 1 : 0);
    }
}

TEST_F(SoundboardTest, QuickCatchesTakeTurnsAndTheFifthRestartsTheOldest)
{
    LUMORA_REQUIRE_DESKTOP();
    Soundboard board;
    board.start();
    EXPECT_TRUE(board.isPlaying());
    ASSERT_NE(board.opener(), nullptr);
    EXPECT_EQ(board.opener()->volume(), 0.48);
    EXPECT_EQ(board.coinPlayers(), 0);

    for (int i = 0; i < 4; ++i) {
        board.coin();
        EXPECT_EQ(board.next(), (i + 1) % 4);
    }
    ASSERT_EQ(board.coinPlayers(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(board.coinPlayer(i)->plays(), 1) << i;
        EXPECT_EQ(board.coinPlayer(i)->volume(), 0.42) << i;
    }
    const SoundPlayer* oldest = board.coinPlayer(0);
    ASSERT_TRUE(test::eventually([&] { return oldest->position() > 0; }));

    board.coin();
    EXPECT_EQ(board.next(), 1);
    EXPECT_EQ(oldest->plays(), 2);
    EXPECT_TRUE(oldest->isPlaying());
    EXPECT_EQ(oldest->position(), 0);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(board.coinPlayer(i)->plays(), 1) << i;

    // The turn carries over into the next round.
    board.end();
    EXPECT_FALSE(anyPlaying(board));
    board.start();
    board.coin();
    EXPECT_EQ(board.coinPlayer(1)->plays(), 2);
    EXPECT_EQ(board.next(), 2);
    board.end();
}

// A sound server of the test's own, at its own socket, with one null sink
// "outage_null".
class SoundServer {
public:
    explicit SoundServer(const QString& socket) : socket_(socket) {}
    ~SoundServer() { kill(); }
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // Up once it answers.
    bool start()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", runtime_.path());
        // Off the session bus, where the session's own server holds the name.
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        environment.remove("DISPLAY");
        process_.setProcessEnvironment(environment);
        // Nothing of it may outlive the test, nor hold CTest's output pipe open.
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process_.start("pulseaudio", {"--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no",
                                      "--disallow-exit", "--log-level=error",
                                      "--load=module-null-sink sink_name=outage_null",
                                      "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_});
        return process_.waitForStarted(10000) &&
               test::eventually([this] { return test::run("pactl", {"--server=unix:" + socket_, "info"}); });
    }

    // As in a crash.
    void kill()
    {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished();
    }

private:
    QString socket_;
    QTemporaryDir runtime_;
    QProcess process_;
};

// Qt connects to the sound server once per process, at the first use of
// sound, so a test with a server of its own runs in a child process. True
// in the child; in the parent, runs the child and reports its result.
bool inOwnProcess()
{
    const char* const key = "LUMORA_SOUND_TEST_CHILD";
    if (qEnvironmentVariableIsSet(key)) return true;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(key, "1");
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QCoreApplication::applicationFilePath(),
                  {QString("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    EXPECT_TRUE(process.waitForStarted(10000));
    // The limit only ends a hang.
    const bool ended = test::eventually([&] { return process.state() == QProcess::NotRunning; }, 120);
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    EXPECT_TRUE(ended) << "hung";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    return false;
}

TEST_F(SoundboardTest, GoesOnSilentlyWithoutASoundServer)
{
    LUMORA_REQUIRE_DESKTOP();
    if (!inOwnProcess()) return;
    QTemporaryDir dir;
    qputenv("PULSE_SERVER", ("unix:" + dir.filePath("none")).toUtf8());
    Soundboard board;
    for (int round = 0; round < 2; ++round) {
        board.start();
        for (int i = 0; i < 5; ++i) board.coin();
        EXPECT_TRUE(board.isPlaying());
        EXPECT_FALSE(anyPlaying(board));
        board.end();
    }
    EXPECT_NE(board.opener(), nullptr);
    EXPECT_EQ(board.coinPlayers(), 4);
    EXPECT_EQ(board.next(), 2);
}

// Off by default: Qt 6.4's PulseAudio sink can wait forever when its server
// dies while a stream opens, so on a loaded machine this hangs now and then
// inside Qt (run it with --gtest_also_run_disabled_tests).
TEST_F(SoundboardTest, DISABLED_GoesOnSilentlyWhenTheSoundServerDiesAndUsesTheNextOne)
{
    LUMORA_REQUIRE_DESKTOP();
    if (!inOwnProcess()) return;
    // The sound server's address leads to one server, then to another:
    // as a restarted server at the same place.
    QTemporaryDir dir;
    const std::filesystem::path address = dir.filePath("pulse.socket").toStdString();
    auto leadTo = [&](const QString& socket) {
        std::filesystem::remove(address);
        std::filesystem::create_symlink(socket.toStdString(), address);
    };
    qputenv("PULSE_SERVER", "unix:" + QByteArray::fromStdString(address.string()));
    SoundServer first(dir.filePath("first")), second(dir.filePath("second"));
    ASSERT_TRUE(first.start());
    leadTo(dir.filePath("first"));

    Soundboard board;
    {
        test::Recording recording("outage_null");
        EXPECT_GT(peakOf(board, "sc", recording), 2000);
    }
    board.end();

    ASSERT_TRUE(second.start());
    leadTo(dir.filePath("second"));
    board.start();
    board.coin();
    ASSERT_TRUE(board.opener()->isPlaying());
    first.kill();
    // At once, before Qt has seen the loss, and after.
    board.coin();
    board.end();
    board.start();
    board.coin();
    EXPECT_TRUE(test::eventually([&] { return !anyPlaying(board); }));
    board.coin();
    board.end();
    board.start();
    board.coin();
    EXPECT_FALSE(anyPlaying(board));
    board.end();

    // Qt looks for a server again a few seconds after losing one.
    ASSERT_TRUE(test::eventually(
        [&] {
            board.end();
            board.start();
            return board.opener()->isPlaying();
        },
        30));
    board.end();
    test::Recording recording("outage_null");
    EXPECT_GT(peakOf(board, "sc", recording), 2000);
    board.end();
}

}  // namespace
}  // namespace lumora
