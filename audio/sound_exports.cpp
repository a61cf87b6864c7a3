// The sound module's exports: properties, channels and their callbacks.
// Every call first needs the module up with its mixer; a command that finds
// no room in the ring is a failure (error 2), so nothing is lost silently.
#include <atomic>
#include <cstdint>

#include "audio/sound.h"
#include "base/error_slots.h"
#include "base/modules_state.h"
#include "config/config.h"
#include "exports_decl.h"

namespace {

constexpr int32_t kMaxRate = 0x40000;
constexpr int32_t kMaxVolume = 256;

CAudioMixer *mixerUp() { return vexDeviceIsInitialised(VEX_BIT_SOUND) ? vexSoundGlobals.mixer : nullptr; }

void error(int32_t code, int32_t priority) { vexErrorSet_internal(VEX_MODULE_SOUND, code, priority); }

// 0, or 1 with error 2 when the command was dropped.
vexResult queued(bool ok) {
    if (ok) return 0;
    error(VEX_ERR_TABLE_FULL, 1);
    return 1;
}

bool badChannel(const CAudioMixer *m, int32_t channel) {
    return channel < 0 || channel >= m->channelCount || channel >= kVexSoundChannelSlots;
}

// Channels that are playing or have a play on its way: the mixer rewrites
// activeMask from what it generated, so a play it has not seen yet shows
// only in pendingMask. pendingMask is read first: the mixer sets a channel's
// active bit before it clears its pending bit, so a play it runs meanwhile
// shows in one of the two.
uint32_t busyMask(const CAudioMixer *m) {
    const uint32_t pending = m->pendingMask.load();
    return pending | m->activeMask.load();
}

int32_t limitToInt32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

bool pushPlain(CAudioMixer *m, int32_t opcode, int32_t channel) {
    return vexMixerPushCommand(m, opcode, channel, nullptr, 0);
}

void pushAll(int32_t opcode) {
    if (CAudioMixer *m = mixerUp()) queued(pushPlain(m, opcode, 0));
}

vexResult channelCommand(int32_t channel, int32_t opcode) {
    CAudioMixer *m = mixerUp();
    if (!m) return 1;
    if (badChannel(m, channel)) {
        error(VEX_ERR_ARGUMENT, 2);
        return 1;
    }
    return queued(pushPlain(m, opcode, channel));
}

bool setRate(CAudioMixer *m, int64_t rate, int32_t channel) {
    return vexMixerSetRate(m, limitToInt32(rate > kMaxRate ? kMaxRate : rate), channel);
}

// One kind of callback off; gives whether its command was queued.
bool unregister(CAudioMixer *m, int32_t channel, int32_t type) {
    switch (type) {
    case VEX_SOUND_CB_END_SAMPLE: return vexMixerPushPointers(m, VEX_SOUND_CMD_END_SAMPLE_CB, channel, nullptr, nullptr);
    case VEX_SOUND_CB_GENERATE: return vexMixerSetGenAudioCallback(m, channel, nullptr, nullptr, false);
    case VEX_SOUND_CB_STOP: return vexMixerPushPointers(m, VEX_SOUND_CMD_STOP_CB, channel, nullptr, nullptr);
    default: return vexMixerSetGenAudioCallback(m, channel, nullptr, nullptr, true);
    }
}

}  // namespace

extern "C" {

int32_t vexSoundGetInt(int32_t property) {
    CAudioMixer *m = mixerUp();
    if (!m) {
        error(VEX_ERR_NOT_AVAILABLE, 1);
        return property == 3 || property == 5 ? 0 : -1;
    }
    switch (property) {
    case 0: return std::atomic_ref<int32_t>(m->masterVolume).load(std::memory_order_relaxed);
    case 1: return m->outputRate;
    case 2: return m->defaultRate;
    case 3: return m->channelCount;
    case 4: {
        // Slots past the last channel count as taken.
        const uint32_t beyond = m->channelCount >= 32 ? 0u : ~((1u << m->channelCount) - 1u);
        return static_cast<int32_t>(busyMask(m) | beyond);
    }
    case 5: return 1;
    case 6: return vexConfigGet("SoundVolDefault", kMaxVolume);
    case 7: return vexSoundGlobals.stereo;
    default: error(VEX_ERR_ARGUMENT, 1); return -1;
    }
}

vexResult vexSoundSetInt(int32_t property, int32_t value) {
    CAudioMixer *m = mixerUp();
    if (!m) return 1;
    switch (property) {
    case 0: vexMixerSetMasterVolume(m, value); return 0;
    case 2:
        // Pitches divide by the default rate.
        if (value <= 0 || value > kMaxRate) break;
        vexMixerSetDefaultRecordedRate(m, value);
        return 0;
    default: break;
    }
    error(VEX_ERR_ARGUMENT, 1);
    return 1;
}

int32_t vexSoundGetFreeChannel(void) {
    CAudioMixer *m = mixerUp();
    if (!m) return -1;
    const uint32_t busy = busyMask(m);
    const int32_t n = m->channelCount < kVexSoundChannels ? m->channelCount : kVexSoundChannels;
    for (int32_t i = 0; i < n; ++i)
        if (!(busy & (1u << i))) return i;
    return -1;
}

void vexSoundStopAllChannels(void) { pushAll(VEX_SOUND_CMD_STOP_ALL); }
void vexSoundPauseAllChannels(void) { pushAll(VEX_SOUND_CMD_PAUSE_ALL); }
void vexSoundResumeAllChannels(void) { pushAll(VEX_SOUND_CMD_RESUME_ALL); }

vexResult vexSoundChannelPlay(int32_t channel, const int16_t *data, int32_t count, int32_t repeat, int32_t loopStart) {
    CAudioMixer *m = mixerUp();
    if (!m) return 1;
    if (badChannel(m, channel)) {
        error(VEX_ERR_ARGUMENT, 2);
        return 1;
    }
    // The sample and its loop point must lie inside memory the sample can
    // span: a pass that wraps the address space or starts outside the
    // sample would never end.
    const uintptr_t first = reinterpret_cast<uintptr_t>(data);
    const bool wraps = count > 0 && static_cast<uintptr_t>(count) > (UINTPTR_MAX - first) / sizeof(int16_t);
    if (!data || count <= 0 || wraps || loopStart < 0 || loopStart >= count) {
        error(VEX_ERR_ARGUMENT, 1);
        return 1;
    }
    vexSoundStart();
    return queued(vexMixerPlaySample(m, data, data + count, repeat, channel, data + loopStart));
}

vexResult vexSoundChannelStop(int32_t channel) { return channelCommand(channel, VEX_SOUND_CMD_STOP); }
vexResult vexSoundChannelPause(int32_t channel) { return channelCommand(channel, VEX_SOUND_CMD_PAUSE); }
vexResult vexSoundChannelResume(int32_t channel) { return channelCommand(channel, VEX_SOUND_CMD_RESUME); }

vexResult vexSoundChannelSetInt(int32_t channel, int32_t property, int32_t value) {
    CAudioMixer *m = mixerUp();
    if (!m) return 1;
    if (badChannel(m, channel)) {
        error(VEX_ERR_ARGUMENT, 2);
        return 1;
    }
    CChannelPCM *c = m->channels[channel];
    switch (property) {
    case 0:  // pitch in 16.16 against the default rate
        return queued(setRate(m, (static_cast<int64_t>(value >> 8) * m->defaultRate) / 256, channel));
    case 1: return queued(setRate(m, value, channel));
    case 2: c->userValue = value; return 0;
    case 3: {
        const int32_t volume = value < 0 ? 0 : value > kMaxVolume ? kMaxVolume : value;
        if (volume == c->requestedVolume) return 0;
        return queued(vexMixerSetVolume(m, volume, channel));
    }
    default: error(VEX_ERR_ARGUMENT, 1); return 1;
    }
}

int32_t vexSoundChannelGetInt(int32_t channel, int32_t property) {
    CAudioMixer *m = mixerUp();
    if (!m) return -1;
    if (badChannel(m, channel)) {
        error(VEX_ERR_ARGUMENT, 2);
        return -1;
    }
    const CChannelPCM *c = m->channels[channel];
    const int32_t rate = std::atomic_ref<const int32_t>(c->rate).load(std::memory_order_relaxed);
    switch (property) {
    case 0:
        if (m->defaultRate == 0) return 0;
        return limitToInt32((static_cast<int64_t>(rate) * 65536) / m->defaultRate);
    case 1: return rate;
    case 2: return c->userValue;
    case 3: return c->requestedVolume;
    case 4: return (busyMask(m) >> channel) & 1u;
    case 5: return std::atomic_ref<const int16_t>(c->paused).load(std::memory_order_relaxed) == 1;
    default: error(VEX_ERR_ARGUMENT, 1); return -1;
    }
}

vexResult vexSoundChannelRegister(int32_t channel, int32_t type, vexCallback fn, void *userData) {
    CAudioMixer *m = mixerUp();
    if (!m) return 1;
    if (!fn || badChannel(m, channel)) {
        error(VEX_ERR_ARGUMENT, 2);
        return 1;
    }
    switch (type) {
    case VEX_SOUND_CB_END_SAMPLE:
        return queued(vexMixerPushPointers(m, VEX_SOUND_CMD_END_SAMPLE_CB, channel, reinterpret_cast<void *>(fn),
                                           userData));
    case VEX_SOUND_CB_GENERATE: return queued(vexMixerSetGenAudioCallback(m, channel, fn, userData, false));
    case VEX_SOUND_CB_STOP:
        return queued(vexMixerPushPointers(m, VEX_SOUND_CMD_STOP_CB, channel, reinterpret_cast<void *>(fn), userData));
    case VEX_SOUND_CB_GENERATE_STEREO: return queued(vexMixerSetGenAudioCallback(m, channel, fn, userData, true));
    default: error(VEX_ERR_ARGUMENT, 1); return 1;
    }
}

vexResult vexSoundChannelUnRegister(int32_t channel, int32_t type) {
    CAudioMixer *m = mixerUp();
    if (!m) return 1;
    if (channel == -1) return queued(pushPlain(m, VEX_SOUND_CMD_CLEAR_CBS, 0));
    if (badChannel(m, channel) || type < -1 || type > VEX_SOUND_CB_GENERATE_STEREO) {
        error(VEX_ERR_ARGUMENT, 2);
        return 1;
    }
    if (type != -1) return queued(unregister(m, channel, type));
    bool ok = true;
    for (int32_t t : {VEX_SOUND_CB_END_SAMPLE, VEX_SOUND_CB_GENERATE, VEX_SOUND_CB_STOP})
        ok = unregister(m, channel, t) && ok;
    return queued(ok);
}

}  // extern "C"
