// The sound exports: properties, argument errors, which channels count as
// free, and the callbacks' registration.
#include <functional>

#include "audio/sound_fixture.h"

namespace {

using soundtest::callbackA;
using soundtest::callbackB;

using SoundExports = SoundTest;

// One table row: a call and what it must leave behind. Rows run in order against the same mixer,
// so an effect that slipped through in one row would still be there for the next.
struct CallCase {
    const char *what;
    // A std::function rather than a plain function pointer, so that rows capturing a local buffer
    // by reference can stand beside rows that capture nothing.
    std::function<int32_t()> call;
    int32_t result;
    int32_t error;
    // Compared only when an error is expected; the 0 in VEX_ERR_NONE rows is filler and is not
    // checked.
    int32_t priority;
};

// Each call gives its result and error and leaves the ring as it was.
void expectCalls(CAudioMixer *m, const std::vector<CallCase> &cases) {
    for (const CallCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Before start-up the table is run with a null mixer, so there is no ring to watch and the
        // index check below is skipped as well.
        const int32_t written = m ? m->writeIndex.load() : 0;
        EXPECT_EQ(c.call(), c.result);
        if (c.error != VEX_ERR_NONE) {
            // The priority is looked at before vexErrorGet fetches the error. Fetching has to
            // leave none behind: in the start-up test, rows expecting VEX_ERR_NONE follow directly
            // after rows that recorded an error.
            EXPECT_EQ(vexDeviceGetTLS()->errorPriority[VEX_MODULE_SOUND], c.priority);
        }
        EXPECT_EQ(vexErrorGet(VEX_MODULE_SOUND), c.error);
        if (m) {
            EXPECT_EQ(m->writeIndex.load(), written);
        }
    }
}

// Without a mixer, properties 3 and 5 still have a true answer, 0, while others give -1. Property
// 9 reports VEX_ERR_NOT_AVAILABLE here, although an unknown property gives VEX_ERR_ARGUMENT once
// the mixer is up, so the mixer is checked before the property number.
TEST_F(SoundExports, BeforeStartUpOnlyGetIntRecordsAnError) {
    // Gives the play a real buffer and count, so its result of 1 comes from the missing mixer and
    // not from a refused argument.
    int16_t data[4] = {};
    expectCalls(nullptr, {
        {"property 0", [] { return vexSoundGetInt(0); }, -1, VEX_ERR_NOT_AVAILABLE, 1},
        {"property 3", [] { return vexSoundGetInt(3); }, 0, VEX_ERR_NOT_AVAILABLE, 1},
        {"property 5", [] { return vexSoundGetInt(5); }, 0, VEX_ERR_NOT_AVAILABLE, 1},
        {"property 9", [] { return vexSoundGetInt(9); }, -1, VEX_ERR_NOT_AVAILABLE, 1},
        {"set", [] { return vexSoundSetInt(0, 10); }, 1, VEX_ERR_NONE, 0},
        {"free channel", [] { return vexSoundGetFreeChannel(); }, -1, VEX_ERR_NONE, 0},
        {"play", [&] { return vexSoundChannelPlay(0, data, 4, 1, 0); }, 1, VEX_ERR_NONE, 0},
        {"stop", [] { return vexSoundChannelStop(0); }, 1, VEX_ERR_NONE, 0},
        {"channel get", [] { return vexSoundChannelGetInt(0, 1); }, -1, VEX_ERR_NONE, 0},
        {"channel set", [] { return vexSoundChannelSetInt(0, 1, 5); }, 1, VEX_ERR_NONE, 0},
        {"register", [] { return vexSoundChannelRegister(0, 0, callbackA, nullptr); }, 1, VEX_ERR_NONE, 0},
        {"unregister", [] { return vexSoundChannelUnRegister(0, 0); }, 1, VEX_ERR_NONE, 0},
    });
    // Stands outside the table because no result is checked: it only has to return without a mixer
    // and record no error.
    vexSoundStopAllChannels();
    EXPECT_EQ(vexErrorGet(VEX_MODULE_SOUND), VEX_ERR_NONE);
}

TEST_F(SoundExports, PropertiesReadTheMixer) {
    // Set before bringUp so that start-up meets a setting above the limit. Property 0 then gives
    // the limited 256, while property 6 still gives the 300 that was configured.
    vexConfigStandinSetInt("SoundVolDefault", 300);
    bringUp();
    m->outputRate = 44100;  // the output's stand-in reports none
    // With 24 channels, bits 24 to 31 of property 4 stand for no channel and read as set, hence
    // 0xFF000000 while nothing plays. A set low bit means a busy channel, as a later test shows
    // with 0xFF000001.
    expectCalls(m, {
        {"master volume", [] { return vexSoundGetInt(0); }, 256, VEX_ERR_NONE, 0},
        {"output rate", [] { return vexSoundGetInt(1); }, 44100, VEX_ERR_NONE, 0},
        {"default rate", [] { return vexSoundGetInt(2); }, 11000, VEX_ERR_NONE, 0},
        {"channels", [] { return vexSoundGetInt(3); }, 24, VEX_ERR_NONE, 0},
        {"idle channels", [] { return vexSoundGetInt(4); }, static_cast<int32_t>(0xFF000000u), VEX_ERR_NONE, 0},
        {"available", [] { return vexSoundGetInt(5); }, 1, VEX_ERR_NONE, 0},
        {"the setting again", [] { return vexSoundGetInt(6); }, 300, VEX_ERR_NONE, 0},
        {"stereo", [] { return vexSoundGetInt(7); }, 0, VEX_ERR_NONE, 0},
        {"unknown", [] { return vexSoundGetInt(8); }, -1, VEX_ERR_ARGUMENT, 1},
        {"negative", [] { return vexSoundGetInt(-1); }, -1, VEX_ERR_ARGUMENT, 1},
    });
}

TEST_F(SoundExports, SetIntLimitsTheVolumeAndRefusesBadRates) {
    bringUp();
    // Rows build on each other: master and defaultRate are the state after the row, including what
    // earlier rows left, so they cannot be reordered freely. A volume out of range is limited (300
    // becomes 256, -7 becomes 0), but a bad default rate is refused and the old one kept: 0x40000
    // passes, 0x40001 does not.
    const struct {
        int32_t property, value, result, error;
        int32_t master, defaultRate;
    } cases[] = {
        {0, 300, 0, VEX_ERR_NONE, 256, 11000},        {0, -7, 0, VEX_ERR_NONE, 0, 11000},
        {0, 128, 0, VEX_ERR_NONE, 128, 11000},        {2, 22050, 0, VEX_ERR_NONE, 128, 22050},
        {2, 0x40000, 0, VEX_ERR_NONE, 128, 0x40000},  {2, 0x40001, 1, VEX_ERR_ARGUMENT, 128, 0x40000},
        {2, 0, 1, VEX_ERR_ARGUMENT, 128, 0x40000},    {2, -5, 1, VEX_ERR_ARGUMENT, 128, 0x40000},
        {1, 8000, 1, VEX_ERR_ARGUMENT, 128, 0x40000}, {7, 1, 1, VEX_ERR_ARGUMENT, 128, 0x40000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.property << " = " << c.value);
        EXPECT_EQ(vexSoundSetInt(c.property, c.value), c.result);
        EXPECT_EQ(takeError(), c.error);
        EXPECT_EQ(vexSoundGetInt(0), c.master);
        EXPECT_EQ(vexSoundGetInt(2), c.defaultRate);
    }
    // An idle channel takes a new default rate; the pitch divides by it.
    EXPECT_EQ(vexSoundChannelGetInt(0, 1), 0x40000);
    // Pitch is rate * 65536 / default rate, so a channel running at the default rate reads 65536
    // whatever that rate is.
    EXPECT_EQ(vexSoundChannelGetInt(0, 0), 65536);
}

TEST_F(SoundExports, ChannelCallsCheckTheirArguments) {
    bringUp();
    int16_t *const data = sample;
    // Starts 64 bytes below the top of the address space. The 64 samples take 128 bytes, so the
    // computed end wraps round to address 64, below the start. The pointer must be refused by
    // arithmetic alone, as there is nothing there to read.
    auto *const nearTop = reinterpret_cast<const int16_t *>(UINTPTR_MAX - 63);
    // Values sit just outside each range: channels -1 and 24 of 24, loop starts -1 and 64 for 64
    // samples. For unregistering, the refused negative kind is -2, because -1 is a valid request
    // for several callbacks at once.
    expectCalls(m, {
        {"play channel -1", [&] { return vexSoundChannelPlay(-1, data, 64, 1, 0); }, 1, VEX_ERR_ARGUMENT, 2},
        {"play channel 24", [&] { return vexSoundChannelPlay(24, data, 64, 1, 0); }, 1, VEX_ERR_ARGUMENT, 2},
        {"play no data", [&] { return vexSoundChannelPlay(0, nullptr, 64, 1, 0); }, 1, VEX_ERR_ARGUMENT, 1},
        {"play no samples", [&] { return vexSoundChannelPlay(0, data, 0, 1, 0); }, 1, VEX_ERR_ARGUMENT, 1},
        {"play negative count", [&] { return vexSoundChannelPlay(0, data, -4, 1, 0); }, 1, VEX_ERR_ARGUMENT, 1},
        {"play end wraps", [&] { return vexSoundChannelPlay(0, nearTop, 64, 1, 0); }, 1, VEX_ERR_ARGUMENT, 1},
        {"play loop before", [&] { return vexSoundChannelPlay(0, data, 64, 2, -1); }, 1, VEX_ERR_ARGUMENT, 1},
        {"play loop at end", [&] { return vexSoundChannelPlay(0, data, 64, 2, 64); }, 1, VEX_ERR_ARGUMENT, 1},
        {"stop channel 24", [] { return vexSoundChannelStop(24); }, 1, VEX_ERR_ARGUMENT, 2},
        {"pause channel -1", [] { return vexSoundChannelPause(-1); }, 1, VEX_ERR_ARGUMENT, 2},
        {"resume channel 99", [] { return vexSoundChannelResume(99); }, 1, VEX_ERR_ARGUMENT, 2},
        {"set channel 24", [] { return vexSoundChannelSetInt(24, 1, 8000); }, 1, VEX_ERR_ARGUMENT, 2},
        {"set playing", [] { return vexSoundChannelSetInt(0, 4, 1); }, 1, VEX_ERR_ARGUMENT, 1},
        {"set paused", [] { return vexSoundChannelSetInt(0, 5, 1); }, 1, VEX_ERR_ARGUMENT, 1},
        {"set unknown", [] { return vexSoundChannelSetInt(0, 6, 1); }, 1, VEX_ERR_ARGUMENT, 1},
        {"get channel 24", [] { return vexSoundChannelGetInt(24, 1); }, -1, VEX_ERR_ARGUMENT, 2},
        {"get unknown", [] { return vexSoundChannelGetInt(0, 6); }, -1, VEX_ERR_ARGUMENT, 1},
        {"register nothing", [] { return vexSoundChannelRegister(0, 0, nullptr, nullptr); }, 1, VEX_ERR_ARGUMENT, 2},
        {"register channel 24", [] { return vexSoundChannelRegister(24, 0, callbackA, nullptr); }, 1,
         VEX_ERR_ARGUMENT, 2},
        {"register kind 4", [] { return vexSoundChannelRegister(0, 4, callbackA, nullptr); }, 1, VEX_ERR_ARGUMENT,
         1},
        {"unregister channel 24", [] { return vexSoundChannelUnRegister(24, 0); }, 1, VEX_ERR_ARGUMENT, 2},
        {"unregister kind -2", [] { return vexSoundChannelUnRegister(0, -2); }, 1, VEX_ERR_ARGUMENT, 2},
        {"unregister kind 4", [] { return vexSoundChannelUnRegister(0, 4); }, 1, VEX_ERR_ARGUMENT, 2},
    });
    // A refused play must not leave its channel marked: a stray bit in either mask would keep the
    // channel from being handed out as free.
    EXPECT_EQ(m->activeMask.load() | m->pendingMask.load(), 0u);
}

TEST_F(SoundExports, ChannelPropertiesKeepTheirLimits) {
    holdOutput();
    // Each row gives the state after it, carried on from the row before, with volume starting at
    // 256. Property 0 is a pitch and turns into a rate: 0x20000 * 11000 / 65536 = 22000. For
    // 200000 << 8 the product is 563200000000, so it needs 64 bits before the division and the
    // limit to 0x40000.
    const struct {
        int32_t property, value;
        int32_t rate, volume;  // read back afterwards
        bool sends;
    } cases[] = {
        {1, 22050, 22050, 256, true},
        {1, 0x50000, 0x40000, 256, true},
        {1, -3, -3, 256, true},  // no lower limit
        {0, 0x20000, 22000, 256, true},
        {0, 200000 << 8, 0x40000, 256, true},  // beyond 32 bits before the limit
        {3, 300, 0x40000, 256, false},        // the same volume again
        {3, 100, 0x40000, 100, true},
        {3, 100, 0x40000, 100, false},
        {3, -4, 0x40000, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.property << " = " << c.value);
        const int32_t written = m->writeIndex.load();
        EXPECT_EQ(vexSoundChannelSetInt(2, c.property, c.value), 0);
        EXPECT_EQ(takeError(), VEX_ERR_NONE);
        // Read back before any command has been processed: the getters must show the new value at
        // once, not when the mixer catches up.
        EXPECT_EQ(vexSoundChannelGetInt(2, 1), c.rate);
        EXPECT_EQ(vexSoundChannelGetInt(2, 3), c.volume);
        // The write index moves only if a command went into the ring, which tells a skipped volume
        // change from one sent with the same value.
        EXPECT_EQ(m->writeIndex.load() != written, c.sends);
    }
    // The pitch of the highest rate needs more than 32 bits on its way.
    EXPECT_EQ(vexSoundChannelGetInt(2, 0), static_cast<int32_t>(int64_t{0x40000} * 65536 / 11000));
    EXPECT_EQ(vexSoundChannelSetInt(2, 2, -123456), 0);
    EXPECT_EQ(vexSoundChannelGetInt(2, 2), -123456);
    EXPECT_EQ(vexSoundChannelGetInt(2, 5), 0);
    // Only now do the queued commands reach the channel. It must end up with the last values set,
    // matching what the getters already reported.
    vexMixerProcessCommands(m);
    EXPECT_EQ(m->channels[2]->volume, 0);
    EXPECT_EQ(m->channels[2]->rate, 0x40000);
}

TEST_F(SoundExports, APlayKeepsItsChannelBusyUntilTheMixerHasRunIt) {
    holdOutput();
    ASSERT_EQ(vexSoundChannelPlay(0, sample, 64, 1, 0), 0);
    // Nothing has processed the play yet, so channel 0 has to be passed over on the strength of
    // the queued play alone.
    EXPECT_EQ(vexSoundGetFreeChannel(), 1);
    EXPECT_EQ(vexSoundChannelGetInt(0, 4), 1);
    vexMixerProcessCommands(m);
    // Processing hands the channel from pendingMask to activeMask. The next check still finds it
    // busy, so there is no gap in which it could be given out twice.
    EXPECT_EQ(m->pendingMask.load(), 0u);
    EXPECT_EQ(vexSoundGetFreeChannel(), 1);  // the channel plays
    m->activeMask = 0;                        // and has ended
    EXPECT_EQ(vexSoundGetFreeChannel(), 0);

    // The mixer rewrote activeMask from a pendingMask it read just before
    // the play set its bits: only pendingMask still shows the play.
    m->pendingMask = 1u << 0;
    m->activeMask = 0;
    EXPECT_EQ(vexSoundGetFreeChannel(), 1);
    EXPECT_EQ(vexSoundChannelGetInt(0, 4), 1);
    EXPECT_EQ(vexSoundGetInt(4), static_cast<int32_t>(0xFF000001u));

    // Marks exactly the 24 real channels. Bits 24 to 31 stay clear, so a search that ran past the
    // channel count would return 24 instead of -1.
    m->pendingMask = 0x00FFFFFFu;
    EXPECT_EQ(vexSoundGetFreeChannel(), -1);
}

TEST_F(SoundExports, ADroppedPlayGivesBackOnlyWhatItTook) {
    holdOutput();
    fillRing();
    // With this set, a command that finds the ring full fails with VEX_ERR_TABLE_FULL, which is
    // what forces the play to undo its marks.
    vexSoundGlobals.queueOverflow = 1;
    m->activeMask = 1u << 1;  // channel 1 plays already
    for (const int32_t channel : {0, 1}) {
        SCOPED_TRACE(channel);
        EXPECT_EQ(vexSoundChannelPlay(channel, sample, 64, 1, 0), 1);
        EXPECT_EQ(takeError(), VEX_ERR_TABLE_FULL);
    }
    // Both plays give back their pending bit. The active bit differs: channel 0 loses the one it
    // took, while channel 1 keeps the one it had before, since its earlier sound is still playing.
    EXPECT_EQ(m->pendingMask.load(), 0u);
    EXPECT_EQ(m->activeMask.load(), 1u << 1);
    EXPECT_EQ(vexSoundGetFreeChannel(), 0);
}

TEST_F(SoundExports, GeneratorsRegisterInOrderAndUnregisterAlways) {
    holdOutput();
    // A stereo generator before any mono one is refused without a word.
    int32_t written = m->writeIndex.load();
    EXPECT_EQ(vexSoundChannelRegister(1, VEX_SOUND_CB_GENERATE_STEREO, callbackB, nullptr), 0);
    // The refused call returns 0 like a successful one, so the unmoved index and the empty
    // stereoGenRegistered are the only signs that nothing was registered.
    EXPECT_EQ(m->writeIndex.load(), written);
    EXPECT_EQ(m->stereoGenRegistered, nullptr);

    // Only the address matters: it is compared with the data pointers stored in the channel.
    int32_t tag = 0;
    EXPECT_EQ(vexSoundChannelRegister(0, VEX_SOUND_CB_GENERATE, callbackA, &tag), 0);
    EXPECT_EQ(vexSoundChannelRegister(1, VEX_SOUND_CB_GENERATE_STEREO, callbackB, &tag), 0);
    EXPECT_EQ(vexSoundChannelRegister(0, VEX_SOUND_CB_END_SAMPLE, callbackB, &tag), 0);
    EXPECT_EQ(vexSoundChannelRegister(0, VEX_SOUND_CB_STOP, callbackA, &tag), 0);
    // Registering only queues the change, so the channel's own callback fields are checked after
    // the commands have run.
    vexMixerProcessCommands(m);
    const CChannelPCM *c0 = m->channels[0];
    const CChannelPCM *c1 = m->channels[1];
    EXPECT_EQ(c0->genAudioCallback, callbackA);
    EXPECT_EQ(c0->genAudioData, &tag);
    EXPECT_EQ(c1->genAudioStereoCallback, callbackB);
    EXPECT_EQ(c0->endSampleCallback, callbackB);
    EXPECT_EQ(c0->stopAudioCallback, callbackA);
    EXPECT_EQ(c0->stopAudioData, &tag);

    // The mono generator goes although a stereo one is registered.
    EXPECT_EQ(vexSoundChannelUnRegister(0, VEX_SOUND_CB_GENERATE), 0);
    vexMixerProcessCommands(m);
    EXPECT_EQ(c0->genAudioCallback, nullptr);
    EXPECT_EQ(c0->genAudioData, nullptr);
    EXPECT_EQ(m->monoGenRegistered, nullptr);

    // Kind -1: the end-sample, mono and stop callbacks, not the stereo one.
    EXPECT_EQ(vexSoundChannelRegister(1, VEX_SOUND_CB_END_SAMPLE, callbackA, nullptr), 0);
    EXPECT_EQ(vexSoundChannelUnRegister(1, -1), 0);
    vexMixerProcessCommands(m);
    EXPECT_EQ(c1->endSampleCallback, nullptr);
    EXPECT_EQ(c1->genAudioStereoCallback, callbackB);

    // Channel -1: every channel, the stereo generators kept.
    EXPECT_EQ(vexSoundChannelUnRegister(-1, 0), 0);
    vexMixerProcessCommands(m);
    EXPECT_EQ(c0->endSampleCallback, nullptr);
    EXPECT_EQ(c0->stopAudioCallback, nullptr);
    EXPECT_EQ(c1->genAudioStereoCallback, callbackB);

    // The stereo generator survived both broad removals; naming its kind is what takes it away,
    // along with the mixer's record of it.
    EXPECT_EQ(vexSoundChannelUnRegister(1, VEX_SOUND_CB_GENERATE_STEREO), 0);
    vexMixerProcessCommands(m);
    EXPECT_EQ(c1->genAudioStereoCallback, nullptr);
    EXPECT_EQ(m->stereoGenRegistered, nullptr);
    EXPECT_EQ(takeError(), VEX_ERR_NONE);

    // A registration the ring cannot take is undone.
    EXPECT_EQ(vexSoundChannelRegister(3, VEX_SOUND_CB_GENERATE, callbackA, nullptr), 0);
    fillRing();
    vexSoundGlobals.queueOverflow = 1;
    EXPECT_EQ(vexSoundChannelRegister(4, VEX_SOUND_CB_GENERATE, callbackB, nullptr), 1);
    EXPECT_EQ(takeError(), VEX_ERR_TABLE_FULL);
    // monoGenRegistered must return to the previous callback, callbackA, rather than to null or to
    // the callbackB whose command was dropped.
    EXPECT_EQ(m->monoGenRegistered, callbackA);
}

}  // namespace
