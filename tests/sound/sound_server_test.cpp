// The connection to the sound server: what a mixer shows of Lumora's sounds.

#include "sound/sound_server.h"

#include "core/sound.h"
#include "pulse_server.h"
#include "sound/pcm.h"
#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

namespace lumora {
namespace {

// `pactl list sink-inputs` of the server at `address`.
QString sinkInputs(const QString& address)
{
    QProcess process;
    process.start("pactl", {"--server=" + address, "list", "sink-inputs"});
    if (!process.waitForStarted(10000) || !test::eventually([&] { return process.state() == QProcess::NotRunning; }))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

TEST(SoundServer, AMixerShowsLumorasEventSounds)
{
    LUMORA_REQUIRE_DESKTOP();
    test::PulseServer server;
    ASSERT_TRUE(server.start());
    SoundServer sound(server.address().toStdString());
    sound.add("lumora-crackers", *readWav(wav(Sound::crackers)));
    QString inputs;
    // Asked again until one is caught while it sounds.
    ASSERT_TRUE(test::eventually([&] {
        const SoundServer::Voice voice = sound.play("lumora-crackers", 0.48);
        if (!test::eventually([&] { return sound.status().started > 0 || !sound.playing(voice); })) return false;
        inputs = sinkInputs(server.address());
        sound.stop(voice);
        return inputs.contains("lumora-crackers");
    }));
    for (const char* property : {"application.name = \"Lumora\"", "application.id = \"" LUMORA_APP_ID "\"",
                                 "application.icon_name = \"lumora\"", "media.role = \"event\""}) {
        EXPECT_TRUE(inputs.contains(property)) << property << "\n" << inputs.toStdString();
    }
}

// Whether a thread of this process named `name` waits in the kernel's FIFO code.
bool threadWaitsOnAFifo(const QString& name)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + "/comm")), wchan(tasks.filePath(task + "/wchan"));
        if (!comm.open(QIODevice::ReadOnly) || !wchan.open(QIODevice::ReadOnly)) continue;
        if (comm.readAll().trimmed() != name.toUtf8()) continue;
        const QByteArray where = wchan.readAll();
        if (where.contains("fifo") || where.contains("pipe")) return true;
    }
    return false;
}

// libpulse reads its cookie with a blocking open(): at a FIFO (or a hung
// network home) the sound thread stays there. Closing must not wait for it.
TEST(SoundServer, ClosingDoesNotWaitForASoundThreadStuckInLibpulse)
{
    LUMORA_REQUIRE_DESKTOP();
    test::PulseServer server;
    ASSERT_TRUE(server.start());
    QTemporaryDir dir;
    const QByteArray cookie = QFile::encodeName(dir.filePath("cookie"));
    ASSERT_EQ(::mkfifo(cookie.constData(), 0600), 0);
    const QByteArray before = qgetenv("PULSE_COOKIE");
    qputenv("PULSE_COOKIE", cookie);
    auto sound = std::make_unique<SoundServer>(server.address().toStdString());
    sound->add("lumora-coins", *readWav(wav(Sound::coins)));
    sound->play("lumora-coins", 0.42);
    const bool stuck = test::eventually([] { return threadWaitsOnAFifo("lumora-sound"); });
    if (before.isNull()) qunsetenv("PULSE_COOKIE"); else qputenv("PULSE_COOKIE", before);
    ASSERT_TRUE(stuck) << "the sound thread never reached the cookie";

    auto closed = std::async(std::launch::async, [&] { sound.reset(); });
    const bool returned = test::eventually([&] { return closed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    // A cookie's bytes let libpulse go on either way, so the test itself ends.
    const int writer = ::open(cookie.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) {
        const QByteArray bytes(256, 'c');
        [[maybe_unused]] const ssize_t written = ::write(writer, bytes.constData(), size_t(bytes.size()));
        ::close(writer);
    }
    EXPECT_TRUE(returned) << "closing waited for the sound thread";
    closed.wait();
}

// A process out of file descriptors cannot start the sound thread: sounds
// asked for then are dropped at once, not kept for a thread that never runs.
TEST(SoundServer, WithoutItsThreadSoundsAreDroppedNotKept)
{
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    const auto open = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
    rlimit none = old;
    none.rlim_cur = rlim_t(open);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    auto sound = std::make_unique<SoundServer>("unix:/nonexistent");
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
    sound->add("lumora-coins", *readWav(wav(Sound::coins)));
    for (int i = 0; i < 100; ++i) {
        const SoundServer::Voice voice = sound->play("lumora-coins", 0.42);
        EXPECT_FALSE(sound->playing(voice)) << "a voice waits for a thread that never runs";
    }
    EXPECT_EQ(sound->status().dropped, 100);
}

}  // namespace
}  // namespace lumora
