// The sound module: 24 channels of signed 16-bit samples, each with its own
// rate, volume, repeats, loop point, pause, fades and callbacks, mixed into
// the PCM output's buffers. The application side only writes commands into
// a ring (and the masks and a few plain fields); the mixer side drains the
// ring at the start of every buffer, on the output thread or, while the
// output is stopped, on the thread whose tick runs it silently.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "vex/types.h"
#if defined(__ARM_FEATURE_SAT)
#include <arm_acle.h>
#endif

struct CAudioMixer;
struct CChannelPCM;

// A channel callback: the event record and the user data; what it returns
// depends on the kind (see the records below).
typedef int32_t(VEX_PCS *vexSoundCallback)(void *event, void *user);
// The output thread's pull: fill count frames of buffer.
typedef void (*vexSoundGenerateFunc)(void *context, int16_t *buffer, int32_t count);

enum : int32_t {
    kVexSoundChannels = 24,
    kVexSoundChannelSlots = 32,
    kVexSoundRingWords = 256,
    kVexSoundMarker = 0x12345678,
    kVexSoundDefaultRate = 11000,
    kVexSoundDefaultFade = 15,
};

// Channel callback kinds, as vexSoundChannelRegister numbers them.
enum : int32_t {
    VEX_SOUND_CB_END_SAMPLE = 0,
    VEX_SOUND_CB_GENERATE = 1,
    VEX_SOUND_CB_STOP = 2,
    VEX_SOUND_CB_GENERATE_STEREO = 3,
};

// Command opcodes (the high 16 bits of a command's header word; the low 16
// bits are the channel).
enum : int32_t {
    VEX_SOUND_CMD_PLAY = 0,
    VEX_SOUND_CMD_STOP = 1,
    VEX_SOUND_CMD_STOP_ALL = 2,
    VEX_SOUND_CMD_VOLUME = 3,
    VEX_SOUND_CMD_PAUSE = 6,
    VEX_SOUND_CMD_RESUME = 7,
    VEX_SOUND_CMD_PAUSE_ALL = 8,
    VEX_SOUND_CMD_RESUME_ALL = 9,
    VEX_SOUND_CMD_RATE = 10,
    VEX_SOUND_CMD_END_SAMPLE_CB = 11,
    VEX_SOUND_CMD_GENERATE_CB = 12,
    VEX_SOUND_CMD_GENERATE_STEREO_CB = 13,
    VEX_SOUND_CMD_STOP_CB = 14,
    VEX_SOUND_CMD_CLEAR_CBS = 18,
};

// The records application callbacks read and write: the layout is fixed
// (32-bit words in a 32-bit process).
struct vexSoundEndSampleEvent {
    int32_t channel;
    int32_t repeatsLeft;  // after this pass
    int16_t *newData;     // 0 on entry; the callback may give more data
    int32_t newLength;    // in samples
};
// The stop callback gets the same record: the channel and three zero words.
typedef vexSoundEndSampleEvent vexSoundStopEvent;

struct vexSoundGenAudioEvent {
    int32_t channel;
    int16_t *target;
    int32_t count;         // samples wanted (frames in stereo)
    int32_t mix;           // non-zero: add into target with saturation
    const int16_t *source;  // the channel's position
    int32_t sourceLeft;     // samples from position to end
    int32_t reserved;
    uint8_t endFlag;  // set by the callback when its source has ended
    uint8_t stereo;   // target takes interleaved left, right pairs
    uint8_t padding[2];
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(vexSoundEndSampleEvent) == 16 && offsetof(vexSoundEndSampleEvent, repeatsLeft) == 4 &&
              offsetof(vexSoundEndSampleEvent, newData) == 8 && offsetof(vexSoundEndSampleEvent, newLength) == 12);
static_assert(sizeof(vexSoundGenAudioEvent) == 32 && offsetof(vexSoundGenAudioEvent, target) == 4 &&
              offsetof(vexSoundGenAudioEvent, count) == 8 && offsetof(vexSoundGenAudioEvent, mix) == 12 &&
              offsetof(vexSoundGenAudioEvent, source) == 16 && offsetof(vexSoundGenAudioEvent, sourceLeft) == 20 &&
              offsetof(vexSoundGenAudioEvent, reserved) == 24 && offsetof(vexSoundGenAudioEvent, endFlag) == 28 &&
              offsetof(vexSoundGenAudioEvent, stereo) == 29);
#endif

struct CChannelPCM {
    vexSoundCallback endSampleCallback;
    void *endSampleData;
    vexSoundCallback genAudioCallback;
    void *genAudioData;
    vexSoundCallback genAudioStereoCallback;
    void *genAudioStereoData;
    void *stopAudioData;
    vexSoundCallback stopAudioCallback;
    int16_t requestedVolume;  // application side, 0-256
    int32_t index;
    int16_t volume;            // mixer side, 0-256
    const int16_t *position;   // next sample; null while idle
    const int16_t *loopStart;
    const int16_t *end;        // one past the last sample
    int32_t repeatsLeft;       // -1 once an endless sample has ended once
    int32_t fraction;          // 12 bits
    int32_t step;              // 1/4096 sample per output sample, 16 bits
    int16_t lastSample;
    int16_t joinPending;
    int16_t paused;
    int32_t userValue;
    int32_t rate;  // Hz
    int32_t infinite;
    int16_t fadeRemaining;
    uint8_t fadeIn;
    uint8_t stopRequested;
    int32_t fadeCounter;
};
// The length of every fade in steps; kVexSoundDefaultFade at each start-up.
extern int32_t g_vexSoundFadingValue;

struct CAudioMixer {
    CChannelPCM *channels[kVexSoundChannelSlots];
    std::atomic<uint32_t> activeMask;   // playing, or a play command pending
    std::atomic<uint32_t> pendingMask;  // a play command not yet carried out
    int32_t masterVolume;               // 0-256
    int32_t rateFactor;
    int32_t outputRate;
    int32_t channelCount;
    vexSoundCallback stereoGenRegistered;
    vexSoundCallback monoGenRegistered;
    int32_t defaultRate;
    // The generator's scratch from OS memory: the mono channels of a stereo
    // output, and a fading channel generated apart.
    int16_t *monoBuffer;
    int32_t monoBufferSize;  // bytes
    int32_t commandRing[kVexSoundRingWords];
    std::atomic<int32_t> readIndex, writeIndex;
};

struct vexSoundGlobalsRecord {
    vexSoundGenerateFunc generateFunction;
    void *generateContext;
    uint8_t suspended;
    uint8_t stereo;
    int64_t lastSuckTime;
    uint8_t queueOverflow;
    uint8_t outputStarted;
    std::atomic<uint8_t> outputThreadRunning;  // the output's own
    int32_t outputChannels;                    // 1 or 2, set by the output
    CAudioMixer *mixer;
    int32_t samplesPerSecond;  // the output's rate
};
extern vexSoundGlobalsRecord vexSoundGlobals;

// Module operations (audio/sound.cpp).
void vexSoundStart();
void vexSoundStop();
void vexSoundSuspend();
void vexSoundResume();
void vexSoundTick(int64_t now);
// The generate function: the ring's commands, then count frames into buffer
// (none when buffer is null).
void vexSoundGenerateAudio(void *mixer, int16_t *buffer, int32_t count);
// Silent running while the output is stopped.
void vexSoundSuckSamples(int64_t now);

// The mixer side (audio/mixer_commands.cpp): carries out the ring's
// commands written before the call.
void vexMixerProcessCommands(CAudioMixer *mixer);
// Channel control on the mixer side (audio/channel_generate.cpp), as the
// ring's commands carry it out. Play starts a sample at start (one past its
// last sample at end), repeat passes (0: endless), later passes from
// loopStart, stepping at the channel's rate against outputRate. Stop, pause
// and resume fade when the channel's audible state changes.
void vexChannelPlay(CChannelPCM *c, const int16_t *start, const int16_t *end, int32_t repeat,
                    const int16_t *loopStart, int32_t outputRate);
void vexChannelStop(CChannelPCM *c);
void vexChannelPause(CChannelPCM *c);
void vexChannelResume(CChannelPCM *c);
// One channel's share of a buffer: count frames (interleaved pairs when
// stereo, which only a channel with a stereo generate callback takes), added
// with saturation when mix, else overwriting all of it. Carries out a stop
// or pause whose fade has ended; gives whether it put anything in the
// buffer. A running fade scales the whole buffer, so a fading channel needs
// a buffer of its own.
bool vexChannelGenerate(CChannelPCM *c, int16_t *buffer, int32_t count, bool mix, bool stereo);

// The mixer side (audio/mixer_generate.cpp): count frames of every playing
// channel into buffer (interleaved pairs when stereo), master volume applied,
// activeMask brought up to date.
void vexMixerGenerateAudio(CAudioMixer *mixer, int16_t *buffer, int32_t count, bool stereo);
// The read-position step of a channel rate at the mixer's output rate:
// 4096 at the output rate, else round(rate * 4096 / outputRate) limited to
// 0xFFFF; 4096 while no output rate is known.
int32_t vexMixerStep(int32_t rate, int32_t outputRate);

// Linear interpolation in 20.12 fixed point over one stretch of samples, for
// the mixer and for recording. The state is the reader's: where it is in
// the stretch and how far between two samples.
struct vexResampleState {
    const int16_t *position;
    const int16_t *last;  // the stretch's last sample
    int32_t fraction;     // 0-4095
    int32_t step;         // 1/4096 sample per output value
};
// Writes up to count values (each v * volume >> 8; added with saturation when
// mix) reading no sample outside [position, last]; stops early when the
// position reaches last. Gives the values written.
int32_t vexResampleLinear(vexResampleState *state, int16_t *out, int32_t outStride, int32_t count, int32_t volume,
                          bool mix);
// v limited to -32768..32767, in one instruction where the target has one.
inline int32_t vexSoundSaturate(int32_t v) {
#if defined(__ARM_FEATURE_SAT)
    return __ssat(v, 16);
#else
    return v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
#endif
}
// Value v into *out: stored, or added with saturation to -32768..32767.
inline void vexSoundWrite(int16_t *out, int32_t v, bool mix) {
    if (mix) v += *out;
    if (static_cast<uint32_t>(v + 0x8000) >> 16) v = v < 0 ? -32768 : 32767;
    *out = static_cast<int16_t>(v);
}

// The output: the sound module's platform layer (platform/sound_platform.cpp).
// Init: 1 opened, 0 failed.
int32_t SND1_Init(vexSoundGlobalsRecord *globals, bool stereo);
void SND1_Start();
void SND1_Stop();
void SND1_Shutdown();
void SND1_Tick();
int32_t SND1_GetSamplesPerSecond();

// The thread that runs the mixer side: the output thread inside
// vexSoundGenerateAudio, or the thread running silently. A producer on it
// never waits for room in the ring. Set marks the calling thread and gives
// the mark it replaced.
bool vexSoundOnGeneratingThread();
bool vexSoundSetGeneratingThread(bool on);

// The application side's operations of the mixer (audio/mixer_commands.cpp).
// Each writes one command (or none) and gives true when it was queued; a
// command that finds no room stays out of the ring (see the ring's rules
// there), and the caller reports the failure.
bool vexMixerPlaySample(CAudioMixer *mixer, const int16_t *start, const int16_t *end, int32_t repeat,
                        int32_t channel, const int16_t *loopStart);
bool vexMixerSetRate(CAudioMixer *mixer, int32_t rate, int32_t channel);
bool vexMixerSetVolume(CAudioMixer *mixer, int32_t volume, int32_t channel);
void vexMixerSetMasterVolume(CAudioMixer *mixer, int32_t volume);
// Refused registrations (see the exports) queue nothing and give true.
bool vexMixerSetGenAudioCallback(CAudioMixer *mixer, int32_t channel, vexSoundCallback fn, void *data, bool stereo);
void vexMixerSetDefaultRecordedRate(CAudioMixer *mixer, int32_t rate);
// Any other command: opcode, channel and up to two words of arguments.
bool vexMixerPushCommand(CAudioMixer *mixer, int32_t opcode, int32_t channel, const int32_t *args, int32_t argCount);
// The same with two pointers as arguments (a callback and its data).
bool vexMixerPushPointers(CAudioMixer *mixer, int32_t opcode, int32_t channel, const void *first, const void *second);
// The ring's room: whether a command of length words (header, arguments,
// marker) fits when writing at writeIndex with the reader at readIndex.
bool vexMixerCommandFits(int32_t writeIndex, int32_t readIndex, int32_t length);
// Words a pointer takes in the ring (one in a 32-bit process).
constexpr int32_t kVexSoundPointerWords = static_cast<int32_t>(sizeof(void *) / sizeof(int32_t));
// The consumer up to a write index the caller read (acquire) itself.
void vexMixerProcessCommandsTo(CAudioMixer *mixer, int32_t writeIndex);
