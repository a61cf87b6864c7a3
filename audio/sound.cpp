// The sound module: its start and end, the output's start and stop, and the
// mixer's two drivers (the output's pull, and silent running while the
// output is stopped).
#include "audio/sound.h"

#include <new>

#include "base/modules_state.h"
#include "config/config.h"
#include "device/device.h"
#include "device/modules.h"
#include "loader/globals.h"
#include "memory/memory.h"

vexSoundGlobalsRecord vexSoundGlobals;
int32_t g_vexSoundFadingValue = kVexSoundDefaultFade;

namespace {

// Set while this thread runs the mixer side.
thread_local bool t_generating = false;

constexpr int32_t kSuckMinMs = 20;       // silent running's shortest period
constexpr int32_t kSuckMaxMs = 100;      // the most time one run catches up
constexpr int32_t kSuckPieceFrames = 128;
constexpr int32_t kSuckScratchValues = 258;  // a stereo piece and a guard pair

bool moduleUp() { return vexDeviceIsInitialised(VEX_BIT_SOUND) && vexSoundGlobals.mixer; }

// The fade length from "SoundFadingDuration" (milliseconds, one step per
// 20), or the default.
int32_t fadingValue() {
    int32_t ms = 0;
    if (vexConfigGetIntVEX("SoundFadingDuration", &ms) != 0) return kVexSoundDefaultFade;
    if (ms < 0) return 0;
    if (ms > 2500) return 125;
    return ms / 20;
}

CAudioMixer *createMixer() {
    void *block = vexMallocOS(static_cast<int32_t>(sizeof(CAudioMixer)), 1);
    if (!block) return nullptr;
    CAudioMixer *m = new (block) CAudioMixer{};
    m->masterVolume = 255;
    return m;
}

bool createChannels(CAudioMixer *m) {
    for (int32_t i = 0; i < kVexSoundChannels; ++i) {
        void *block = vexMallocOS(static_cast<int32_t>(sizeof(CChannelPCM)), 1);
        if (!block) return false;
        CChannelPCM *c = new (block) CChannelPCM{};
        c->index = i;
        c->volume = 256;
        c->requestedVolume = 256;
        c->rate = kVexSoundDefaultRate;
        m->channels[i] = c;
        m->channelCount = i + 1;
    }
    return true;
}

void destroyMixer(CAudioMixer *m) {
    for (CChannelPCM *&c : m->channels) {
        vexFreeOS(c);
        c = nullptr;
    }
    vexFreeOS(m->monoBuffer);
    m->~CAudioMixer();
    vexFreeOS(m);
}

bool mayStart() {
    const vexSoundGlobalsRecord &g = vexSoundGlobals;
    return moduleUp() && !g.outputStarted && !g.suspended && g.mixer->masterVolume != 0;
}

}  // namespace

bool vexSoundOnGeneratingThread() { return t_generating; }

bool vexSoundSetGeneratingThread(bool on) {
    const bool was = t_generating;
    t_generating = on;
    return was;
}

int32_t vexSoundInit() {
    vexSoundGlobalsRecord &g = vexSoundGlobals;
    vexInitGlobals(VEX_GLOBALS_SOUND, &g, sizeof g);
    // The fade length is the process's: every image starts from the default.
    g_vexSoundFadingValue = fadingValue();
    CAudioMixer *m = createMixer();
    if (!m) return 0;
    g.generateFunction = vexSoundGenerateAudio;
    g.generateContext = m;
    bool opened = false;
    if (vexConfigGetBool("SoundStereo", 0) && SND1_Init(&g, true) == 1) {
        g.stereo = 1;
        opened = true;
    }
    if (!opened) SND1_Init(&g, false);
    vexSoundStop();
    m->outputRate = SND1_GetSamplesPerSecond();
    if (!createChannels(m)) {
        SND1_Shutdown();
        destroyMixer(m);
        g.generateContext = nullptr;
        return 0;
    }
    g.mixer = m;
    vexMixerSetDefaultRecordedRate(m, kVexSoundDefaultRate);
    vexMixerSetMasterVolume(m, vexConfigGet("SoundVolDefault", 256));
    g_vexSuspendHooks.soundSuspend = vexSoundSuspend;
    g_vexSuspendHooks.soundResume = vexSoundResume;
    return 0;
}

void vexSoundTerminate() {
    vexSoundGlobalsRecord &g = vexSoundGlobals;
    g_vexSuspendHooks.soundSuspend = nullptr;
    g_vexSuspendHooks.soundResume = nullptr;
    if (CAudioMixer *m = g.mixer) {
        // The output goes first: its thread is the mixer's other user.
        SND1_Shutdown();
        g.outputStarted = 0;
        g.mixer = nullptr;
        destroyMixer(m);
    }
    vexFreeGlobals(VEX_GLOBALS_SOUND, &g, sizeof g);
}

void vexSoundStart() {
    if (!mayStart()) return;
    SND1_Start();
    vexSoundGlobals.outputStarted = 1;
}

void vexSoundStop() {
    vexSoundGlobalsRecord &g = vexSoundGlobals;
    if (!g.outputStarted) return;
    g.outputStarted = 0;
    SND1_Stop();
}

void vexSoundSuspend() {
    vexSoundGlobalsRecord &g = vexSoundGlobals;
    if (vexConfigGetBool("AudioAllowBackground", 0)) return;
    if (g.suspended || !g.outputStarted) return;
    g.outputStarted = 0;
    g.suspended = 1;
    SND1_Stop();
}

void vexSoundResume() {
    vexSoundGlobalsRecord &g = vexSoundGlobals;
    if (g.suspended) g.suspended = 0;
    vexSoundStart();
}

void vexSoundTick(int64_t now) {
    if (!moduleUp()) return;
    SND1_Tick();
    if (!vexSoundGlobals.outputStarted) vexSoundSuckSamples(now);
}

void vexSoundGenerateAudio(void *mixer, int16_t *buffer, int32_t count) {
    auto *m = static_cast<CAudioMixer *>(mixer);
    const bool was = vexSoundSetGeneratingThread(true);
    vexMixerProcessCommands(m);
    if (buffer) vexMixerGenerateAudio(m, buffer, count, vexSoundGlobals.stereo != 0);
    vexSoundSetGeneratingThread(was);
}

void vexSoundSuckSamples(int64_t now) {
    vexSoundGlobalsRecord &g = vexSoundGlobals;
    CAudioMixer *m = g.mixer;
    if (!m) return;
    const auto elapsed =
        static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(g.lastSuckTime));
    if (elapsed < kSuckMinMs) return;
    const bool was = vexSoundSetGeneratingThread(true);
    if (m->activeMask.load() == 0) {
        vexMixerProcessCommands(m);
        vexSoundSetGeneratingThread(was);
        return;
    }
    g.lastSuckTime = now;
    // What the output would have played meanwhile, thrown away; the
    // commands run at least once, also when there is no output rate.
    int32_t frames = (elapsed < kSuckMaxMs ? elapsed : kSuckMaxMs) * m->outputRate / 1000;
    int16_t scratch[kSuckScratchValues];
    do {
        vexMixerProcessCommands(m);
        if (frames <= 0) break;
        const int32_t piece = frames < kSuckPieceFrames ? frames : kSuckPieceFrames;
        vexMixerGenerateAudio(m, scratch, piece, g.stereo != 0);
        frames -= piece;
    } while (frames > 0);
    vexSoundSetGeneratingThread(was);
}
