// The mixer's buffers: every playing channel, from the highest number down,
// into the output (or, for mono channels of a stereo output, into a buffer
// of their own that is spread over both sides afterwards), added with
// saturation, then the master volume.
#include <cstring>

#include "audio/sound.h"
#include "memory/memory.h"

namespace {

inline int16_t saturated(int32_t v) { return static_cast<int16_t>(vexSoundSaturate(v)); }

// The master volume on one value (256: as it is).
template <bool Unity>
inline int16_t mastered(int32_t v, int32_t master) {
    if constexpr (Unity) return static_cast<int16_t>(v);
    else return saturated((master * v) >> 8);
}

// The last pass over the output: the mono channels spread over both sides
// (copied, or added to what the stereo channels left), and the master volume.
template <bool Unity>
void finishOutput(int16_t *buffer, const int16_t *mono, int32_t count, bool stereo, bool spread, bool over,
                  int32_t master) {
    if (spread && over) {
        for (int32_t i = 0; i < count; ++i) {
            buffer[2 * i] = mastered<Unity>(saturated(buffer[2 * i] + mono[i]), master);
            buffer[2 * i + 1] = mastered<Unity>(saturated(buffer[2 * i + 1] + mono[i]), master);
        }
    } else if (spread) {
        for (int32_t i = 0; i < count; ++i) buffer[2 * i] = buffer[2 * i + 1] = mastered<Unity>(mono[i], master);
    } else if (!Unity) {
        for (int32_t i = 0, n = count * (stereo ? 2 : 1); i < n; ++i) buffer[i] = mastered<Unity>(buffer[i], master);
    }
}

// The mixer's scratch block (monoBuffer): in stereo, count values for the
// mono channels and then 2 x count values for a fading channel; in mono,
// count values for a fading channel. Grown, never shrunk. Gives how many
// frames fit, at most count (0: not even one).
int32_t scratchFrames(CAudioMixer *m, int32_t count, bool stereo) {
    const int64_t perFrame = stereo ? 6 : 2;  // bytes
    const int64_t wanted = perFrame * count;
    if (wanted > m->monoBufferSize && wanted <= INT32_MAX) {
        void *grown = vexReallocOS(m->monoBuffer, static_cast<int32_t>(wanted), 0);
        if (grown) {
            m->monoBuffer = static_cast<int16_t *>(grown);
            m->monoBufferSize = static_cast<int32_t>(wanted);
        }
    }
    const int64_t fit = m->monoBuffer ? m->monoBufferSize / perFrame : 0;
    return fit < count ? static_cast<int32_t>(fit) : count;
}

// Adds (or, into a target nothing was written to yet, copies) n values.
void addInto(int16_t *target, const int16_t *values, int32_t n, bool mix) {
    if (!mix) {
        std::memcpy(target, values, static_cast<size_t>(n) * sizeof(int16_t));
        return;
    }
    for (int32_t i = 0; i < n; ++i) target[i] = saturated(target[i] + values[i]);
}

// count frames of every playing channel; gives the channels still playing.
uint32_t generatePiece(CAudioMixer *m, int16_t *buffer, int32_t count, bool stereo) {
    const int32_t width = stereo ? 2 : 1;
    int16_t *mono = stereo ? m->monoBuffer : buffer;
    int16_t *fade = stereo ? m->monoBuffer + count : m->monoBuffer;
    if (stereo) {
        std::memset(mono, 0, static_cast<size_t>(count) * sizeof(int16_t));
        std::memset(buffer, 0, static_cast<size_t>(count) * 2 * sizeof(int16_t));
    }
    bool wroteOutput = false, wroteMono = false;
    uint32_t playing = 0;
    int32_t channels = m->channelCount < kVexSoundChannelSlots ? m->channelCount : kVexSoundChannelSlots;
    for (int32_t i = channels - 1; i >= 0; --i) {
        CChannelPCM *c = m->channels[i];
        if (!c || !c->position) continue;
        const bool inStereo = stereo && c->genAudioStereoCallback;
        const bool toOutput = inStereo || !stereo;
        int16_t *target = toOutput ? buffer : mono;
        bool &wrote = toOutput ? wroteOutput : wroteMono;
        bool made;
        if (c->fadeRemaining > 0) {
            // A fade scales this channel alone: generated apart, then added.
            made = vexChannelGenerate(c, fade, count, false, inStereo);
            if (made) addInto(target, fade, count * (inStereo ? 2 : 1), wrote);
        } else {
            made = vexChannelGenerate(c, target, count, wrote, inStereo);
        }
        wrote = wrote || made;
        if (c->position) playing |= 1u << i;
    }

    const int32_t values = count * width;
    if (!wroteOutput && !wroteMono) {
        std::memset(buffer, 0, static_cast<size_t>(values) * sizeof(int16_t));
        return playing;
    }
    const int32_t master = m->masterVolume;
    const bool spread = stereo && wroteMono;
    if (master <= 0) std::memset(buffer, 0, static_cast<size_t>(values) * sizeof(int16_t));
    else if (master == 256) finishOutput<true>(buffer, mono, count, stereo, spread, wroteOutput, master);
    else finishOutput<false>(buffer, mono, count, stereo, spread, wroteOutput, master);
    return playing;
}

}  // namespace

int32_t vexMixerStep(int32_t rate, int32_t outputRate) {
    if (outputRate <= 0 || rate == outputRate) return 4096;
    if (rate <= 0) return 0;
    int64_t step = (static_cast<int64_t>(rate) * 4096 + outputRate / 2) / outputRate;
    return step > 0xFFFF ? 0xFFFF : static_cast<int32_t>(step);
}

void vexMixerGenerateAudio(CAudioMixer *mixer, int16_t *buffer, int32_t count, bool stereo) {
    if (!mixer || !buffer || count <= 0) return;
    const int32_t width = stereo ? 2 : 1;
    const int32_t piece = scratchFrames(mixer, count, stereo);
    if (piece == 0) {
        // No scratch memory at all: silence, and every channel keeps its place.
        std::memset(buffer, 0, static_cast<size_t>(count) * width * sizeof(int16_t));
        return;
    }
    // Without memory for the whole count the buffer is made in pieces.
    uint32_t playing = 0;
    for (int32_t done = 0; done < count; done += piece) {
        int32_t n = count - done < piece ? count - done : piece;
        playing = generatePiece(mixer, buffer + done * width, n, stereo);
    }
    // A play command the application queued meanwhile keeps its bit: its
    // pending bit is set before its active bit, so a second look at the
    // pending bits after the store restores any bit the store overwrote.
    mixer->activeMask.store(playing | mixer->pendingMask.load());
    mixer->activeMask.fetch_or(mixer->pendingMask.load());
}
