// The connection to the sound server: what a mixer shows of Lumora's sounds.

#include "sound/sound_server.h"

#include "core/sound.h"
#include "pulse_server.h"
#include "sound/pcm.h"
#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

#include <QProcess>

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

}  // namespace
}  // namespace lumora
