// The sound module up on the fake services, on a clock the test moves.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/sound.h"
#include "base/modules_state.h"
#include "exec/clock.h"
#include "exports_decl.h"
#include "support/runtime_fixture.h"

namespace soundtest {

inline std::atomic<int64_t> g_clock{0};
// Added after every reading, so that a wait sees time pass.
inline std::atomic<int64_t> g_clockStep{0};
inline int64_t fakeClock() { return g_clock.fetch_add(g_clockStep.load()); }

inline int32_t VEX_PCS callbackA(void *, void *) { return 0; }
inline int32_t VEX_PCS callbackB(void *, void *) { return 1; }

}  // namespace soundtest

class SoundTest : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        soundtest::g_clock = 1000000;
        soundtest::g_clockStep = 0;
        vexTimerSetClockSource(soundtest::fakeClock);
    }
    void TearDown() override {
        vexSoundSetGeneratingThread(false);
        ModuleTest::TearDown();
        vexTimerSetClockSource(nullptr);
    }
    void bringUp() {
        ASSERT_EQ(vexDeviceInit(VEX_BIT_SOUND), 0);
        m = vexSoundGlobals.mixer;
        ASSERT_NE(m, nullptr);
    }
    // Tests that run the mixer's side themselves keep the output off: a play
    // would start the output thread, the mixer's only other runner.
    void holdOutput() {
        bringUp();
        m->masterVolume = 0;
    }
    // A ring with no room for even the shortest command.
    void fillRing() {
        m->readIndex = 0;
        m->writeIndex = kVexSoundRingWords - 2;
    }
    static int32_t takeError() { return vexErrorGet(VEX_MODULE_SOUND); }
    static int32_t priority() { return vexDeviceGetTLS()->errorPriority[VEX_MODULE_SOUND]; }
    bool ringEmpty() const { return m->readIndex.load() == m->writeIndex.load(); }

    CAudioMixer *m = nullptr;
    int16_t sample[64] = {};
};
