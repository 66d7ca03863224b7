// The real program as users start it twice and send it commands.

#include "session/single_instance.h"
#include "tests/support/session.h"

#include <QProcess>
#include <QTemporaryDir>

namespace lumora {
namespace {

struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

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
            first_.kill();
            first_.waitForFinished();
        }
    }

    QString runtime() const { return dir_.filePath("runtime"); }
    QString socket() const { return runtime() + "/lumora.socket"; }

    Outcome lumora(const QStringList& arguments)
    {
        QProcess process;
        process.setProcessEnvironment(environment_);
        process.start(LUMORA_BINARY, arguments);
        Outcome outcome;
        if (!process.waitForStarted(10000)) return outcome;
        if (!test::eventually([&] { return process.state() == QProcess::NotRunning; }, 60)) {
            process.kill();
            process.waitForFinished();
            return outcome;
        }
        outcome.status = process.exitCode();
        outcome.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        outcome.err = QString::fromUtf8(process.readAllStandardError()).trimmed();
        return outcome;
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

TEST_F(InstanceTest, UnknownCommandsAndOptionsAreRefused)
{
    for (const char* bad : {"dance", "--frobnicate"}) {
        const Outcome outcome = lumora({bad});
        EXPECT_EQ(outcome.status, 2) << bad;
        EXPECT_TRUE(outcome.err.contains("unknown")) << outcome.err.toStdString();
    }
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

}  // namespace
}  // namespace lumora
