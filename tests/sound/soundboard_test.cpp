// The round's sounds: heard whole on the test desktop's null sink, silent
// when they should be, taking turns, and surviving a sound server that
// dies, restarts, never answers or is not there.

#include "sound/soundboard.h"

#include "heard.h"
#include "pulse_server.h"
#include "recording.h"
#include "sound/sound_player.h"
#include "sound/sound_server.h"
#include "tests/support/event_loop.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>

namespace lumora {
namespace {

constexpr double openerVolume = 0.48;
constexpr double coinVolume = 0.42;

bool anyPlaying(const Soundboard& board)
{
    if (board.opener() && board.opener()->isPlaying()) return true;
    for (int i = 0; i < board.coinPlayers(); ++i) {
        if (board.coinPlayer(i)->isPlaying()) return true;
    }
    return false;
}

// Plays `steps` ('s' start, 'c' coin, 'e' end) and records what the sink
// gets until every player is quiet.
std::vector<int> heard(Soundboard& board, const std::string& steps, test::Recording& recording)
{
    if (!recording.ready()) return {};
    const qint64 from = recording.mark();
    for (char step : steps) {
        if (step == 's') board.start();
        if (step == 'c') board.coin();
        if (step == 'e') board.end();
    }
    if (!test::eventually([&] { return !anyPlaying(board); })) return {};
    if (!recording.record(0.2)) return {};
    return recording.samplesSince(from);
}

// The sink may have mixed ahead when a sound joins it, by up to the
// recorder's latency (20 ms): so much of a sound's start may be missing.
constexpr int mixedAhead = 882;

void expectLevels(const test::Levels& got, const test::Levels& expected)
{
    EXPECT_GE(got.nonZero, expected.nonZero - mixedAhead);
    EXPECT_LE(got.nonZero, expected.nonZero + expected.nonZero / 100);
    EXPECT_NEAR(got.peak, expected.peak, expected.peak / 100);
}

// Exactly `copies` whole copies of the effect at its volume, nothing else.
void expectWhole(const std::vector<int>& samples, Sound sound, int copies)
{
    const test::Copies found = test::copiesOf(samples, test::played(sound, sound == Sound::coins ? coinVolume
                                                                                                 : openerVolume));
    EXPECT_EQ(found.whole, copies);
    // What is left is the server's rounding.
    EXPECT_LE(found.rest, 8);
    EXPECT_LE(found.lostHead, mixedAhead);
    if (found.lostHead > 0) std::printf("[ heard    ] %d samples missing at the start\n", found.lostHead);
}

class SoundboardTest : public test::RecordedSuite {};

TEST_F(SoundboardTest, TenOpenersBackToBackEachArriveWhole)
{
    LUMORA_REQUIRE_DESKTOP();
    const test::Levels expected = test::levels(test::played(Sound::crackers, openerVolume));
    std::printf("[ opener   ] synthesized at 0.48: %d non-zero samples, peak %d\n", expected.nonZero, expected.peak);
    Soundboard board;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const std::vector<int> samples = heard(board, "s", monitor());
        board.end();
        const test::Levels got = test::levels(samples);
        std::printf("[ opener %d ] %d non-zero samples, peak %d\n", round + 1, got.nonZero, got.peak);
        expectLevels(got, expected);
        expectWhole(samples, Sound::crackers, 1);
    }
    // Uploaded once, played ten times by name.
    EXPECT_EQ(board.server()->status().connections, 1);
    EXPECT_EQ(board.server()->status().uploads, 1);
    EXPECT_EQ(board.server()->status().finished, 10);
}

TEST_F(SoundboardTest, CatchesRingWholeAndFourRingTogether)
{
    LUMORA_REQUIRE_DESKTOP();
    const test::Levels expected = test::levels(test::played(Sound::coins, coinVolume));
    std::printf("[ chime    ] synthesized at 0.42: %d non-zero samples, peak %d\n", expected.nonZero, expected.peak);
    Soundboard board;
    heard(board, "s", monitor());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::vector<int> samples = heard(board, "c", monitor());
        const test::Levels got = test::levels(samples);
        std::printf("[ chime %d  ] %d non-zero samples, peak %d\n", i + 1, got.nonZero, got.peak);
        expectLevels(got, expected);
        expectWhole(samples, Sound::coins, 1);
    }
    // Four catches at once: the server mixes four chimes, all sounding
    // together, each to its end. Started a few samples apart, they interfere,
    // so they are counted on the server rather than taken apart.
    test::Recording& recording = monitor();
    const SoundServer::Status before = board.server()->status();
    const qint64 from = recording.mark();
    for (int i = 0; i < 4; ++i) board.coin();
    ASSERT_TRUE(test::eventually([&] { return board.server()->status().started - before.started == 4; }));
    EXPECT_EQ(board.server()->status().finished, before.finished);
    ASSERT_TRUE(test::eventually([&] { return !anyPlaying(board); }));
    ASSERT_TRUE(recording.record(0.2));
    const SoundServer::Status after = board.server()->status();
    EXPECT_EQ(after.finished - before.finished, 4);
    EXPECT_EQ(after.stopped, before.stopped);
    const test::Levels got = test::levels(recording.samplesSince(from));
    std::printf("[ 4 chimes ] %d non-zero samples, peak %d\n", got.nonZero, got.peak);
    EXPECT_GE(got.nonZero, expected.nonZero - mixedAhead);
    board.end();
}

TEST_F(SoundboardTest, SoundOffMidRoundStopsTheOpenerAtOnceAndOnAgainIsHeardNextRound)
{
    LUMORA_REQUIRE_DESKTOP();
    const int whole = test::levels(test::played(Sound::crackers, openerVolume)).nonZero;
    Soundboard board;
    test::Recording& recording = monitor();
    ASSERT_TRUE(recording.ready());
    const qint64 from = recording.mark();
    board.start();
    ASSERT_TRUE(test::eventually([&] { return recording.peakSince(from) > 0; }));
    board.end();
    EXPECT_FALSE(board.opener()->isPlaying());
    ASSERT_TRUE(test::eventually([&] { return board.server()->status().stopped == 1; }));
    // Longer than the opener would have gone on.
    ASSERT_TRUE(recording.record(0.8));
    const int cutOff = test::levels(recording.samplesSince(from)).nonZero;
    EXPECT_GT(cutOff, 0);
    EXPECT_LT(cutOff, whole / 2);

    expectWhole(heard(board, "s", recording), Sound::crackers, 1);
    board.end();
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
    // A round started and ended in the same instant: the sound thread may
    // have handed the server a sound before the end reached it; the server
    // then cuts it at once, after at most what the sink mixed ahead.
    constexpr int cutAtOnce = 4 * mixedAhead;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Soundboard board;
        const test::Levels got = test::levels(heard(board, c.steps, monitor()));
        if (c.opener) {
            EXPECT_LE(got.nonZero, cutAtOnce);
        } else {
            EXPECT_EQ(got.peak, 0);
        }
        EXPECT_FALSE(board.isPlaying());
        EXPECT_EQ(board.opener() != nullptr, c.opener);
        // Never started: the sound server is not even asked.
        EXPECT_EQ(board.server() != nullptr, c.opener);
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
    EXPECT_EQ(board.opener()->volume(), openerVolume);
    EXPECT_EQ(board.coinPlayers(), 0);

    for (int i = 0; i < 4; ++i) {
        board.coin();
        EXPECT_EQ(board.next(), (i + 1) % 4);
    }
    ASSERT_EQ(board.coinPlayers(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(board.coinPlayer(i)->plays(), 1) << i;
        EXPECT_EQ(board.coinPlayer(i)->volume(), coinVolume) << i;
        EXPECT_TRUE(board.coinPlayer(i)->isPlaying()) << i;
    }
    const SoundPlayer* oldest = board.coinPlayer(0);

    board.coin();
    EXPECT_EQ(board.next(), 1);
    EXPECT_EQ(oldest->plays(), 2);
    EXPECT_TRUE(oldest->isPlaying());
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

// Whether the main thread's event loop turns: a timer set now fires.
bool answers()
{
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    return test::eventually([&] { return fired; });
}

TEST_F(SoundboardTest, GoesOnSilentlyWithoutASoundServerAndUsesOneThatAppears)
{
    LUMORA_REQUIRE_DESKTOP();
    test::PulseServer server;
    Soundboard board(server.address().toStdString());
    for (int round = 0; round < 2; ++round) {
        board.start();
        for (int i = 0; i < 5; ++i) board.coin();
        EXPECT_TRUE(board.isPlaying());
        EXPECT_TRUE(answers());
        board.end();
        EXPECT_FALSE(anyPlaying(board));
    }
    EXPECT_EQ(board.coinPlayers(), 4);
    EXPECT_EQ(board.next(), 2);
    EXPECT_EQ(board.server()->status().connections, 0);

    // The first round after a server appears is heard.
    ASSERT_TRUE(server.start());
    test::Recording recording(server.sink(), server.address());
    expectWhole(heard(board, "s", recording), Sound::crackers, 1);
    board.end();
}

TEST_F(SoundboardTest, TheNextRoundIsHeardWhenTheServerRestarts)
{
    LUMORA_REQUIRE_DESKTOP();
    test::PulseServer server;
    ASSERT_TRUE(server.start());
    Soundboard board(server.address().toStdString());
    {
        test::Recording recording(server.sink(), server.address());
        expectWhole(heard(board, "s", recording), Sound::crackers, 1);
        board.end();
    }
    // Killed between rounds: the round without a server is silent.
    server.kill();
    board.start();
    board.coin();
    EXPECT_TRUE(answers());
    board.end();
    // Killed while a round starts.
    ASSERT_TRUE(server.start());
    board.start();
    board.coin();
    server.kill();
    EXPECT_TRUE(answers());
    board.coin();
    board.end();

    ASSERT_TRUE(server.start());
    test::Recording recording(server.sink(), server.address());
    expectWhole(heard(board, "s", recording), Sound::crackers, 1);
    board.end();
    EXPECT_GE(board.server()->status().connections, 2);
}

TEST_F(SoundboardTest, NothingWaitsForAServerThatNeverAnswers)
{
    LUMORA_REQUIRE_DESKTOP();
    test::PulseServer server;
    ASSERT_TRUE(server.start());
    server.pause();
    Soundboard board(server.address().toStdString());
    board.start();
    for (int i = 0; i < 5; ++i) board.coin();
    EXPECT_TRUE(answers());
    board.end();
    board.start();
    EXPECT_TRUE(answers());
    board.end();
    EXPECT_FALSE(board.server()->status().connected);

    // Once it answers, the next round is heard.
    server.resume();
    ASSERT_TRUE(test::eventually([&] { return board.server()->status().connected; }, 60));
    test::Recording recording(server.sink(), server.address());
    expectWhole(heard(board, "s", recording), Sound::crackers, 1);
    board.end();
}

}  // namespace
}  // namespace lumora
