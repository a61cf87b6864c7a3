// The command ring: where a command fits, how it is laid down and read
// back, who waits for room and for how long.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "audio/sound_fixture.h"

namespace {

using soundtest::g_clock;
using soundtest::g_clockStep;

struct FitCase {
    int32_t writeIndex, readIndex;
    int32_t words;  // 2: a stop, 3: a volume
    bool fits;
};

class SoundRing : public SoundTest {
protected:
    // A command of the given length through the exports.
    vexResult send(int32_t words, int32_t channel) {
        if (words == 2) return vexSoundChannelStop(channel);
        return vexSoundChannelSetInt(channel, 3, m->channels[channel]->requestedVolume == 7 ? 8 : 7);
    }
};

TEST_F(SoundRing, ACommandFitsOnlyWithTheGapsBeforeTheReaderFree) {
    bringUp();
    const FitCase cases[] = {
        {0, 0, 2, true},       // empty
        {253, 0, 2, true},     // ends on the last word
        {254, 0, 2, false},    // would wrap onto the reader
        {254, 3, 2, true},     // wraps, three words free
        {254, 2, 2, false},    // wraps, two words free
        {255, 5, 3, true},     // wraps past the start
        {255, 4, 3, false},
        {5, 8, 2, true},       // behind the reader, one word free
        {5, 7, 2, false},      // would touch the reader
        {100, 104, 3, true},
        {100, 103, 3, false},
        {250, 250, 3, true},   // empty part-way round
    };
    vexSoundGlobals.queueOverflow = 1;  // a command without room is dropped at once
    for (const FitCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "write " << c.writeIndex << " read " << c.readIndex << " words " << c.words);
        m->readIndex = c.readIndex;
        m->writeIndex = c.writeIndex;
        EXPECT_EQ(send(c.words, 3), c.fits ? 0 : 1);
        EXPECT_EQ(takeError(), c.fits ? VEX_ERR_NONE : VEX_ERR_TABLE_FULL);
        const int32_t end = (c.writeIndex + c.words) % kVexSoundRingWords;
        EXPECT_EQ(m->writeIndex.load(), c.fits ? end : c.writeIndex);
        if (c.fits) {
            const int32_t opcode = c.words == 2 ? VEX_SOUND_CMD_STOP : VEX_SOUND_CMD_VOLUME;
            EXPECT_EQ(m->commandRing[c.writeIndex], opcode << 16 | 3);
            EXPECT_EQ(m->commandRing[(end + kVexSoundRingWords - 1) % kVexSoundRingWords], kVexSoundMarker);
        }
    }
}

TEST_F(SoundRing, ArgumentsHoldingTheMarkerValuePassThrough) {
    holdOutput();
    void *const markerData = reinterpret_cast<void *>(static_cast<uintptr_t>(kVexSoundMarker));
    const int32_t start = m->writeIndex.load();
    ASSERT_EQ(vexSoundChannelPlay(5, sample, 64, kVexSoundMarker, 3), 0);
    ASSERT_EQ(vexSoundChannelRegister(6, VEX_SOUND_CB_END_SAMPLE, soundtest::callbackA, markerData), 0);
    ASSERT_EQ(vexSoundChannelSetInt(6, 3, 100), 0);
    // The play as laid down: header, start, end, repeats, loop start, marker.
    const int32_t p = kVexSoundPointerWords;
    EXPECT_EQ(m->commandRing[start], 5);
    EXPECT_EQ(m->commandRing[start + 2 * p + 1], kVexSoundMarker);  // the repeat count
    EXPECT_EQ(m->commandRing[start + 3 * p + 2], kVexSoundMarker);  // the command's end
    EXPECT_NE(m->pendingMask.load() & (1u << 5), 0u);

    vexMixerProcessCommands(m);
    EXPECT_TRUE(ringEmpty());
    EXPECT_EQ(m->pendingMask.load() & (1u << 5), 0u);
    EXPECT_EQ(m->channels[6]->endSampleCallback, soundtest::callbackA);
    EXPECT_EQ(m->channels[6]->endSampleData, markerData);
    EXPECT_EQ(m->channels[6]->volume, 100);
}

TEST_F(SoundRing, TheConsumerStopsWhereTheProducerStoppedPublishing) {
    holdOutput();
    // Words from an earlier round: a play of channel 7 with its marker.
    for (int32_t &w : m->commandRing) w = kVexSoundMarker;
    m->commandRing[1] = VEX_SOUND_CMD_PLAY << 16 | 7;
    m->pendingMask = 1u << 7;
    // Published: one header of a command the mixer skips, its marker not yet.
    m->commandRing[0] = 0x130000;
    m->readIndex = 0;
    m->writeIndex = 1;
    auto done = std::async(std::launch::async, [this] { vexMixerProcessCommands(m); });
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        std::fprintf(stderr, "the consumer ran past the published commands and did not come back\n");
        std::abort();
    }
    EXPECT_EQ(m->readIndex.load(), 1);
    EXPECT_EQ(m->pendingMask.load(), 1u << 7);  // the old play stayed unread
}

// Volume commands through the ring (three words each) with the output
// stopped: the waiting producer's ticks run the mixer.
TEST_F(SoundRing, SilentRunningDrainsMoreCommandsThanTheRingHolds) {
    holdOutput();
    for (const uint32_t playing : {0u, 1u << 23}) {
        SCOPED_TRACE(playing);
        m->activeMask = playing;
        g_clockStep = 10;
        for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(vexSoundChannelSetInt(i % 24, 3, playing ? 256 - i : i + 1), 0);
        EXPECT_EQ(takeError(), VEX_ERR_NONE);
        EXPECT_EQ(vexSoundGlobals.queueOverflow, 0);
        vexSoundTick(g_clock.load() + 1000);
        EXPECT_TRUE(ringEmpty());
        // Each channel holds its last volume: every command ran, in order.
        for (int32_t c = 0; c < 24; ++c) {
            const int32_t last = 240 + c < 256 ? 240 + c : 216 + c;
            EXPECT_EQ(m->channels[c]->volume, playing ? 256 - last : last + 1) << c;
        }
    }
}

TEST_F(SoundRing, AFullRingWaitsASecondThenDropsAndLaterDropsAtOnce) {
    holdOutput();
    vexSoundGlobals.outputStarted = 1;  // an output that has stalled: the tick leaves the ring alone
    fillRing();
    g_clockStep = 100;
    const int64_t before = g_clock.load();
    EXPECT_EQ(vexSoundChannelStop(3), 1);
    EXPECT_EQ(takeError(), VEX_ERR_TABLE_FULL);
    const int64_t waited = g_clock.load() - before;
    EXPECT_GT(waited, 1000);
    EXPECT_LT(waited, 1500);
    EXPECT_EQ(vexSoundGlobals.queueOverflow, 1);
    EXPECT_EQ(m->writeIndex.load(), kVexSoundRingWords - 2);

    const int64_t again = g_clock.load();
    vexSoundStopAllChannels();  // no result: the error tells
    EXPECT_EQ(takeError(), VEX_ERR_TABLE_FULL);
    EXPECT_LT(g_clock.load() - again, 1000);

    // With room again the commands go through.
    m->readIndex = m->writeIndex.load();
    EXPECT_EQ(vexSoundChannelStop(3), 0);
    EXPECT_EQ(takeError(), VEX_ERR_NONE);
}

TEST_F(SoundRing, OnTheGeneratingThreadAFullRingFailsAtOnce) {
    holdOutput();
    vexSoundGlobals.outputStarted = 1;
    fillRing();
    g_clockStep = 100;
    const int64_t before = g_clock.load();
    vexSoundSetGeneratingThread(true);
    EXPECT_EQ(vexSoundChannelPause(2), 1);
    vexSoundSetGeneratingThread(false);
    EXPECT_EQ(takeError(), VEX_ERR_TABLE_FULL);
    EXPECT_LT(g_clock.load() - before, 1000);
    // The application's commands still wait their second.
    EXPECT_EQ(vexSoundGlobals.queueOverflow, 0);
}

}  // namespace
