// The sound module's start-up settings, the output's start and stop, and
// silent running while the output is stopped.
#include <optional>

#include "audio/sound_fixture.h"

namespace {

using SoundModule = SoundTest;

// The channel array has more slots than the 24 channels in use, and the slots past them stay null,
// so code walking all slots must test for null first. Ending the module must also take back what
// it put into global state: the mixer pointer and both suspend hooks.
TEST_F(SoundModule, StartUpBuildsTwentyFourIdleChannels) {
    bringUp();
    EXPECT_EQ(m->channelCount, 24);
    EXPECT_EQ(m->defaultRate, 11000);
    EXPECT_EQ(m->activeMask.load() | m->pendingMask.load(), 0u);
    for (int32_t i = 0; i < kVexSoundChannelSlots; ++i) {
        CChannelPCM *c = m->channels[i];
        if (i >= 24) {
            EXPECT_EQ(c, nullptr);
            continue;
        }
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->index, i);
        EXPECT_EQ(c->rate, 11000);
        EXPECT_EQ(c->volume, 256);
        EXPECT_EQ(c->requestedVolume, 256);
        EXPECT_EQ(c->position, nullptr);
    }
    EXPECT_EQ(vexSoundGlobals.generateFunction, vexSoundGenerateAudio);
    EXPECT_EQ(vexSoundGlobals.generateContext, m);
    EXPECT_EQ(vexSoundGlobals.outputStarted, 0);
    EXPECT_EQ(g_vexSuspendHooks.soundSuspend, vexSoundSuspend);
    EXPECT_EQ(g_vexSuspendHooks.soundResume, vexSoundResume);
    // Ended here and not left to TearDown, so that the cleared globals can be checked. The
    // fixture's m is not reset by this, which is why the check reads the global pointer.
    vexDeviceTerminate(VEX_BIT_SOUND);
    EXPECT_EQ(vexSoundGlobals.mixer, nullptr);
    EXPECT_EQ(g_vexSuspendHooks.soundSuspend, nullptr);
    EXPECT_EQ(g_vexSuspendHooks.soundResume, nullptr);
}

// The setting is clamped to 0..256: 300 becomes 256 and -5 becomes 0. Without a setting the volume
// is 256.
TEST_F(SoundModule, TheDefaultVolumeIsLimitedToUnity) {
    const struct {
        std::optional<int32_t> setting;
        int32_t master;
    } cases[] = {{std::nullopt, 256}, {300, 256}, {-5, 0}, {100, 100}, {0, 0}, {255, 255}};
    for (const auto &c : cases) {
        // -1000 only labels the case without a setting in a failure message; it is never stored.
        SCOPED_TRACE(c.setting.value_or(-1000));
        vexConfigStandinClear();
        if (c.setting) vexConfigStandinSetInt("SoundVolDefault", *c.setting);
        bringUp();
        EXPECT_EQ(vexSoundGetInt(0), c.master);
        vexDeviceTerminate(VEX_BIT_SOUND);
    }
}

// The fade length becomes steps of 20 ms, rounded down and held to 0..125: 1000 gives 50, 19 gives
// 0, 2600 would give 130 and is cut to 125. The unset cases follow 1000 and 19, so a leftover
// value would show as 50 or 0 where 15 is due.
TEST_F(SoundModule, EveryStartTakesTheFadeLengthAfresh) {
    // In this order: a setting never outlives the image that had it.
    const struct {
        std::optional<int32_t> setting;
        int32_t steps;
    } cases[] = {{1000, 50}, {std::nullopt, 15}, {19, 0}, {std::nullopt, 15}, {2600, 125},
                 {-1, 0},    {2500, 125},        {300, 15}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting.value_or(-1000));
        vexConfigStandinClear();
        if (c.setting) vexConfigStandinSetInt("SoundFadingDuration", *c.setting);
        bringUp();
        EXPECT_EQ(g_vexSoundFadingValue, c.steps);
        vexDeviceTerminate(VEX_BIT_SOUND);
    }
}

TEST_F(SoundModule, MasterVolumeZeroStopsTheOutputAndTheTickRunsTheMixer) {
    bringUp();
    vexSoundStart();
    ASSERT_EQ(vexSoundGlobals.outputStarted, 1);
    // The clock step is 0, so reading the time does not move it and the stop below records exactly
    // this value.
    const int64_t now = vexTimerGetMs_internal();
    EXPECT_EQ(vexSoundSetInt(0, 0), 0);
    EXPECT_EQ(vexSoundGlobals.outputStarted, 0);
    EXPECT_EQ(vexSoundGlobals.lastSuckTime, now);

    // A channel plays: the tick runs the mixer every 20 ms at most.
    m->activeMask = 1u << 4;
    // The stop is queued to put words in the ring: whether they are still there after a tick tells
    // if the mixer ran. At now + 10 too little time has passed, at now + 25 the 20 ms are over.
    ASSERT_EQ(vexSoundChannelStop(4), 0);
    vexSoundTick(now + 10);
    EXPECT_FALSE(ringEmpty());
    vexSoundTick(now + 25);
    EXPECT_TRUE(ringEmpty());
    EXPECT_EQ(vexSoundGlobals.lastSuckTime, now + 25);

    // Nothing plays: commands run at once, and the time stays.
    m->activeMask = 0;
    ASSERT_EQ(vexSoundChannelStop(4), 0);
    vexSoundTick(now + 50);
    EXPECT_TRUE(ringEmpty());
    EXPECT_EQ(vexSoundGlobals.lastSuckTime, now + 25);

    // A play does not start a silenced output; a volume does.
    ASSERT_EQ(vexSoundChannelPlay(0, sample, 64, 1, 0), 0);
    EXPECT_EQ(vexSoundGlobals.outputStarted, 0);
    EXPECT_EQ(vexSoundSetInt(0, 128), 0);
    EXPECT_EQ(vexSoundGlobals.outputStarted, 1);
    // The running output drains the ring; the tick runs no mixer of its own.
    const int64_t before = vexSoundGlobals.lastSuckTime;
    vexSoundTick(now + 200);
    EXPECT_EQ(vexSoundGlobals.lastSuckTime, before);
}

// With background audio allowed, the suspend changes nothing and the resume finds the output still
// running. Otherwise the suspend sets the flag, and the resume clears it and starts the output
// again.
TEST_F(SoundModule, SuspendStopsTheOutputUnlessBackgroundAudioIsAllowed) {
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        vexConfigStandinClear();
        if (allowed) vexConfigStandinSetInt("AudioAllowBackground", 1);
        bringUp();
        vexSoundSuspend();  // nothing runs: nothing to resume
        EXPECT_EQ(vexSoundGlobals.suspended, 0);
        vexSoundStart();
        vexSoundSuspend();
        EXPECT_EQ(vexSoundGlobals.outputStarted, allowed ? 1 : 0);
        EXPECT_EQ(vexSoundGlobals.suspended, allowed ? 0 : 1);
        // Playing while suspended keeps the output stopped.
        ASSERT_EQ(vexSoundChannelPlay(1, sample, 64, 1, 0), 0);
        EXPECT_EQ(vexSoundGlobals.outputStarted, allowed ? 1 : 0);
        vexSoundResume();
        EXPECT_EQ(vexSoundGlobals.suspended, 0);
        EXPECT_EQ(vexSoundGlobals.outputStarted, 1);
        vexDeviceTerminate(VEX_BIT_SOUND);
    }
}

// The volume drops to zero between suspend and resume, when the output is already stopped. The
// resume must therefore look at the current volume, not just restart what the suspend stopped, and
// still clear the flag.
TEST_F(SoundModule, AResumeWithTheVolumeAtZeroLeavesTheOutputStopped) {
    bringUp();
    vexSoundStart();
    vexSoundSuspend();
    EXPECT_EQ(vexSoundSetInt(0, 0), 0);
    vexSoundResume();
    EXPECT_EQ(vexSoundGlobals.suspended, 0);
    EXPECT_EQ(vexSoundGlobals.outputStarted, 0);
}

}  // namespace
