// The command ring between the application side and the mixer side, the
// application side's operations that write into it, and what the mixer does
// with each command.
//
// A command is a header word (opcode << 16 | channel), its argument words
// and the marker word; words follow each other modulo the ring's size.
// Producers write a whole command and only then publish writeIndex
// (release); the consumer reads writeIndex once (acquire) and carries out
// everything before it, publishing readIndex the same way.
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "audio/sound.h"
#include "exec/clock.h"

namespace {

constexpr int32_t kRingMask = kVexSoundRingWords - 1;
constexpr int32_t kHeaderLimit = 0x130000;  // headers from here on are skipped
constexpr int32_t kMaxArgs = 3 * kVexSoundPointerWords + 1;
constexpr int64_t kFullRingWaitMs = 1000;
constexpr auto kFullRingPause = std::chrono::milliseconds(2);

// Producers are the application's threads (one at a time under the global
// lock) and channel callbacks on the generating thread, which call the
// exports without that lock. This lock makes the writing of one command a
// single step. It lives as long as the process: a callback may still run
// while a module goes down.
std::mutex g_ringLock;

int32_t wrap(int32_t i) { return i & kRingMask; }

int32_t argumentWords(int32_t opcode) {
    switch (opcode) {
    case VEX_SOUND_CMD_PLAY: return 3 * kVexSoundPointerWords + 1;
    case VEX_SOUND_CMD_VOLUME:
    case VEX_SOUND_CMD_RATE: return 1;
    case VEX_SOUND_CMD_END_SAMPLE_CB:
    case VEX_SOUND_CMD_GENERATE_CB:
    case VEX_SOUND_CMD_GENERATE_STEREO_CB:
    case VEX_SOUND_CMD_STOP_CB: return 2 * kVexSoundPointerWords;
    default: return 0;
    }
}

// A pointer as kVexSoundPointerWords words, low word first, and back.
int32_t putPointer(int32_t *words, const void *p) {
    const uintptr_t v = reinterpret_cast<uintptr_t>(p);
    for (int32_t i = 0; i < kVexSoundPointerWords; ++i)
        words[i] = static_cast<int32_t>(static_cast<uint32_t>(v >> (32 * i)));
    return kVexSoundPointerWords;
}

uintptr_t getPointer(const int32_t *words) {
    uintptr_t v = 0;
    for (int32_t i = 0; i < kVexSoundPointerWords; ++i)
        v |= static_cast<uintptr_t>(static_cast<uint32_t>(words[i])) << (32 * i);
    return v;
}

// Writes one command, waiting for room as the caller's thread allows: the
// generating thread never waits (the room it waits for is its own to make),
// other threads drive the tick for at most a second, after which the
// command is dropped and every later command that finds no room is dropped
// at once.
bool push(CAudioMixer *m, int32_t opcode, int32_t channel, const int32_t *args, int32_t argCount) {
    const int32_t length = argCount + 2;
    const bool generating = vexSoundOnGeneratingThread();
    int64_t waitStart = 0;
    bool waiting = false;
    for (;;) {
        int64_t now = 0;
        {
            std::lock_guard<std::mutex> hold(g_ringLock);
            const int32_t w = m->writeIndex.load(std::memory_order_relaxed);
            if (vexMixerCommandFits(w, m->readIndex.load(std::memory_order_acquire), length)) {
                m->commandRing[w] = static_cast<int32_t>(static_cast<uint32_t>(opcode) << 16 |
                                                         static_cast<uint32_t>(channel & 0xFFFF));
                for (int32_t i = 0; i < argCount; ++i) m->commandRing[wrap(w + 1 + i)] = args[i];
                m->commandRing[wrap(w + 1 + argCount)] = kVexSoundMarker;
                m->writeIndex.store(wrap(w + length), std::memory_order_release);
                return true;
            }
            if (generating) return false;
            now = vexTimerGetMs_internal();
            if (!waiting) {
                waiting = true;
                waitStart = now;
            }
            if (vexSoundGlobals.queueOverflow || now - waitStart > kFullRingWaitMs) {
                vexSoundGlobals.queueOverflow = 1;
                return false;
            }
        }
        // Outside the lock: the tick may run the mixer here, and its
        // callbacks write commands of their own.
        vexSoundTick(now);
        std::this_thread::sleep_for(kFullRingPause);
    }
}

CChannelPCM *channelOf(CAudioMixer *m, int32_t channel) {
    if (channel < 0 || channel >= m->channelCount || channel >= kVexSoundChannelSlots) return nullptr;
    return m->channels[channel];
}

template <typename F>
void eachChannel(CAudioMixer *m, F f) {
    for (int32_t i = 0; i < m->channelCount && i < kVexSoundChannelSlots; ++i)
        if (m->channels[i]) f(m->channels[i]);
}

void execute(CAudioMixer *m, int32_t opcode, int32_t channel, const int32_t *args) {
    CChannelPCM *c = channelOf(m, channel);
    switch (opcode) {
    case VEX_SOUND_CMD_STOP_ALL: eachChannel(m, vexChannelStop); return;
    case VEX_SOUND_CMD_PAUSE_ALL: eachChannel(m, vexChannelPause); return;
    case VEX_SOUND_CMD_RESUME_ALL: eachChannel(m, vexChannelResume); return;
    case VEX_SOUND_CMD_CLEAR_CBS:
        eachChannel(m, [](CChannelPCM *ch) {
            ch->endSampleCallback = nullptr;
            ch->endSampleData = nullptr;
            ch->genAudioCallback = nullptr;
            ch->genAudioData = nullptr;
            ch->stopAudioCallback = nullptr;
            ch->stopAudioData = nullptr;
        });
        return;
    default: break;
    }
    if (!c) return;
    const int32_t p = kVexSoundPointerWords;
    auto callback = [](const int32_t *w) { return reinterpret_cast<vexSoundCallback>(getPointer(w)); };
    auto data = [](const int32_t *w) { return reinterpret_cast<void *>(getPointer(w)); };
    switch (opcode) {
    case VEX_SOUND_CMD_PLAY: {
        const auto *start = reinterpret_cast<const int16_t *>(getPointer(args));
        const auto *end = reinterpret_cast<const int16_t *>(getPointer(args + p));
        const auto *loop = reinterpret_cast<const int16_t *>(getPointer(args + 2 * p + 1));
        vexChannelPlay(c, start, end, args[2 * p], loop, m->outputRate);
        // The channel plays now: busy in activeMask before it stops being
        // pending, whatever the last buffer wrote into activeMask.
        m->activeMask.fetch_or(1u << channel);
        m->pendingMask.fetch_and(~(1u << channel));
        return;
    }
    case VEX_SOUND_CMD_STOP: vexChannelStop(c); return;
    case VEX_SOUND_CMD_VOLUME: c->volume = static_cast<int16_t>(args[0]); return;
    case VEX_SOUND_CMD_PAUSE: vexChannelPause(c); return;
    case VEX_SOUND_CMD_RESUME: vexChannelResume(c); return;
    case VEX_SOUND_CMD_RATE:
        std::atomic_ref<int32_t>(c->rate).store(args[0], std::memory_order_relaxed);
        c->step = vexMixerStep(args[0], m->outputRate);
        return;
    case VEX_SOUND_CMD_END_SAMPLE_CB:
        c->endSampleCallback = callback(args);
        c->endSampleData = data(args + p);
        return;
    case VEX_SOUND_CMD_GENERATE_CB:
        c->genAudioCallback = callback(args);
        c->genAudioData = data(args + p);
        return;
    case VEX_SOUND_CMD_GENERATE_STEREO_CB:
        c->genAudioStereoCallback = callback(args);
        c->genAudioStereoData = data(args + p);
        return;
    case VEX_SOUND_CMD_STOP_CB:
        c->stopAudioCallback = callback(args);
        c->stopAudioData = data(args + p);
        return;
    default: return;
    }
}

}  // namespace

bool vexMixerCommandFits(int32_t writeIndex, int32_t readIndex, int32_t length) {
    const int32_t f = writeIndex + length;
    // Before the reader at least one word stays free; after wrapping, three.
    if (writeIndex < readIndex) return f < readIndex;
    return f <= kRingMask || f - kVexSoundRingWords <= readIndex - 3;
}

bool vexMixerPushCommand(CAudioMixer *mixer, int32_t opcode, int32_t channel, const int32_t *args, int32_t argCount) {
    if (argCount < 0 || argCount > kMaxArgs) return false;
    return push(mixer, opcode, channel, args, argCount);
}

bool vexMixerPushPointers(CAudioMixer *mixer, int32_t opcode, int32_t channel, const void *first, const void *second) {
    int32_t words[2 * kVexSoundPointerWords];
    putPointer(words, first);
    putPointer(words + kVexSoundPointerWords, second);
    return push(mixer, opcode, channel, words, 2 * kVexSoundPointerWords);
}

void vexMixerProcessCommands(CAudioMixer *mixer) {
    vexMixerProcessCommandsTo(mixer, mixer->writeIndex.load(std::memory_order_acquire));
}

void vexMixerProcessCommandsTo(CAudioMixer *m, int32_t writeIndex) {
    const int32_t stop = wrap(writeIndex);
    int32_t r = m->readIndex.load(std::memory_order_relaxed);
    int32_t args[kMaxArgs];
    while (r != stop) {
        const uint32_t header = static_cast<uint32_t>(m->commandRing[r]);
        const int32_t opcode = static_cast<int32_t>(header >> 16);
        const int32_t available = wrap(stop - r) - 1;  // words after the header
        int32_t skip = 0;                               // arguments to pass over before the marker
        if (header < static_cast<uint32_t>(kHeaderLimit)) {
            const int32_t n = argumentWords(opcode);
            if (n <= available) {
                for (int32_t i = 0; i < n; ++i) args[i] = m->commandRing[wrap(r + 1 + i)];
                execute(m, opcode, static_cast<int32_t>(header & 0xFF), args);
                skip = n;
            } else {
                skip = available;
            }
        }
        // Arguments are passed by count (one may hold the marker's value),
        // then words up to and including the marker; never past what the
        // producer published.
        r = wrap(r + 1 + skip);
        while (r != stop) {
            const int32_t word = m->commandRing[r];
            r = wrap(r + 1);
            if (word == kVexSoundMarker) break;
        }
        m->readIndex.store(r, std::memory_order_release);
    }
}

bool vexMixerPlaySample(CAudioMixer *m, const int16_t *start, const int16_t *end, int32_t repeat, int32_t channel,
                        const int16_t *loopStart) {
    // The channel counts as busy before the command can be carried out, so
    // the mixer's clearing of the pending bit always comes after this
    // setting; a command that stays out gives back only what it took.
    const uint32_t bit = 1u << channel;
    const bool wasPending = (m->pendingMask.fetch_or(bit) & bit) != 0;
    const bool wasActive = (m->activeMask.fetch_or(bit) & bit) != 0;
    int32_t words[kMaxArgs];
    int32_t n = putPointer(words, start);
    n += putPointer(words + n, end);
    words[n++] = repeat;
    n += putPointer(words + n, loopStart);
    if (push(m, VEX_SOUND_CMD_PLAY, channel, words, n)) return true;
    if (!wasPending) m->pendingMask.fetch_and(~bit);
    if (!wasActive) m->activeMask.fetch_and(~bit);
    return false;
}

bool vexMixerSetRate(CAudioMixer *m, int32_t rate, int32_t channel) {
    CChannelPCM *c = channelOf(m, channel);
    if (!c) return false;
    std::atomic_ref<int32_t>(c->rate).store(rate, std::memory_order_relaxed);
    return push(m, VEX_SOUND_CMD_RATE, channel, &rate, 1);
}

bool vexMixerSetVolume(CAudioMixer *m, int32_t volume, int32_t channel) {
    CChannelPCM *c = channelOf(m, channel);
    if (!c) return false;
    volume = volume < 0 ? 0 : volume > 256 ? 256 : volume;
    c->requestedVolume = static_cast<int16_t>(volume);
    return push(m, VEX_SOUND_CMD_VOLUME, channel, &volume, 1);
}

void vexMixerSetMasterVolume(CAudioMixer *m, int32_t volume) {
    volume = volume < 0 ? 0 : volume > 256 ? 256 : volume;
    std::atomic_ref<int32_t> master(m->masterVolume);
    const int32_t old = master.load(std::memory_order_relaxed);
    if (volume == old) return;
    master.store(volume, std::memory_order_relaxed);
    if (volume == 0) {
        // Silent running takes over from now on.
        vexSoundGlobals.lastSuckTime = vexTimerGetMs_internal();
        vexSoundStop();
    } else if (old == 0) {
        vexSoundStart();
    }
}

bool vexMixerSetGenAudioCallback(CAudioMixer *m, int32_t channel, vexSoundCallback fn, void *data, bool stereo) {
    vexSoundCallback &registered = stereo ? m->stereoGenRegistered : m->monoGenRegistered;
    // A stereo generator needs a mono one registered first; removing a mono
    // one always takes effect, so that a callback that has gone never runs.
    if (stereo && fn && !m->monoGenRegistered) return true;
    const vexSoundCallback before = registered;
    registered = fn;
    const int32_t opcode = stereo ? VEX_SOUND_CMD_GENERATE_STEREO_CB : VEX_SOUND_CMD_GENERATE_CB;
    if (vexMixerPushPointers(m, opcode, channel, reinterpret_cast<const void *>(fn), data)) return true;
    registered = before;
    return false;
}

void vexMixerSetDefaultRecordedRate(CAudioMixer *m, int32_t rate) {
    m->defaultRate = rate;
    if (m->outputRate != 0) m->rateFactor = 0x100000 / m->outputRate;
    eachChannel(m, [rate](CChannelPCM *c) {
        if (!std::atomic_ref<const int16_t *>(c->position).load(std::memory_order_relaxed))
            std::atomic_ref<int32_t>(c->rate).store(rate, std::memory_order_relaxed);
    });
}
