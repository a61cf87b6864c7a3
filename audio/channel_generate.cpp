// One channel on the mixer side: starting, stopping, pausing and resuming
// it, and its share of a buffer, read from its sample (copied at the output
// rate, otherwise interpolated) or made by its generate callback, with the
// end of every pass and the fades.
#include <cstring>

#include "audio/sound.h"
#include "base/thread_record.h"
#include "exec/stack_switch.h"

namespace {

constexpr int32_t kFadePeriodFrames = 20;  // frames per fade step

// Calls one of the application's channel callbacks on this thread. A local
// of this frame marks it, so that runtime calls the callback makes run
// without a stack switch and without the lock; the earlier mark comes back
// afterwards, so that application code this thread runs later (silent
// running happens on application threads) is not taken for a callback.
__attribute__((noinline)) int32_t callApp(vexSoundCallback fn, void *event, void *user) {
    uint8_t marker = 0;
    void *earlier = t_vexThreadRecords.noSwitchMarker;
    vexStackSwitchDisable(&marker);
    int32_t r = fn(event, user);
    vexStackSwitchDisable(earlier);
    return r;
}

// The channel goes idle and its stop callback hears of it.
void finish(CChannelPCM *c) {
    c->position = nullptr;
    c->joinPending = 0;
    c->lastSample = 0;
    if (c->stopAudioCallback) {
        vexSoundStopEvent event = {c->index, 0, nullptr, 0};
        callApp(c->stopAudioCallback, &event, c->stopAudioData);
    }
}

void zero(int16_t *out, int32_t values) {
    if (values > 0) std::memset(out, 0, static_cast<size_t>(values) * sizeof(int16_t));
}

// The end of a pass. True: the channel goes on, positioned for its next
// pass; false: it stopped. A channel that reads its sample never goes on
// into an empty pass (it would produce nothing, again and again), and what
// it read beyond the end carries into the next pass only modulo that pass's
// length, so the next read stays inside the sample.
bool endOfPass(CChannelPCM *c, bool generated) {
    if (c->repeatsLeft != 0 && c->repeatsLeft != INT32_MIN) --c->repeatsLeft;
    if (c->infinite) c->repeatsLeft = -1;
    if (generated) c->position = c->end;
    int32_t overshoot = c->position > c->end ? static_cast<int32_t>(c->position - c->end) : 0;
    if (c->endSampleCallback) {
        vexSoundEndSampleEvent event = {c->index, c->repeatsLeft, nullptr, 0};
        if (callApp(c->endSampleCallback, &event, c->endSampleData) == 0) {
            finish(c);
            return false;
        }
        if (event.newData) {
            // The new data is the pass: it ends with the data supplied.
            int32_t length = event.newLength > 0 ? event.newLength : 0;
            if (length > 0) overshoot %= length;
            else overshoot = 0;
            c->position = c->loopStart = event.newData + overshoot;
            c->end = event.newData + length;
        } else {
            c->position = c->loopStart;
        }
        if (!generated && c->position >= c->end) {
            finish(c);
            return false;
        }
        return true;
    }
    if (c->repeatsLeft == 0) {
        finish(c);
        return false;
    }
    if (generated) {
        c->position = c->loopStart;
        return true;
    }
    int64_t loop = c->end - c->loopStart;
    if (loop <= 0) {
        finish(c);
        return false;
    }
    c->position = c->loopStart + overshoot % loop;
    return true;
}

// A channel with a generate callback: asked for what remains until the
// count is made. Its results are limited to what was asked; a call that
// makes nothing and does not end its source ends the channel's share of
// this buffer, and so does a second call in a row that makes nothing.
bool fromCallback(CChannelPCM *c, vexSoundCallback fn, void *user, int16_t *out, int32_t count, bool mix,
                  bool stereo) {
    const int32_t width = stereo ? 2 : 1;
    bool idle = false;
    while (count > 0) {
        vexSoundGenAudioEvent event = {c->index,
                                       out,
                                       count,
                                       mix ? 1 : 0,
                                       c->position,
                                       static_cast<int32_t>(c->end - c->position),
                                       0,
                                       0,
                                       static_cast<uint8_t>(stereo ? 1 : 0),
                                       {0, 0}};
        int32_t made = callApp(fn, &event, user);
        if (made < 0) made = 0;
        if (made > count) made = count;
        out += made * width;
        count -= made;
        if (event.endFlag && !endOfPass(c, true)) {
            if (!mix) zero(out, count * width);
            return true;
        }
        if (made == 0) {
            if (!event.endFlag || idle) break;
            idle = true;
        } else {
            idle = false;
        }
    }
    if (!mix) zero(out, count * width);
    return false;
}

// Rate equal to the output's: the samples as they are, scaled.
bool copied(CChannelPCM *c, int16_t *out, int32_t count, bool mix) {
    const int32_t volume = c->volume;
    while (count > 0) {
        int32_t left = c->position < c->end ? static_cast<int32_t>(c->end - c->position) : 0;
        int32_t n = left < count ? left : count;
        const int16_t *p = c->position;
        if (volume == 0) {
            if (!mix) zero(out, n);
        } else if (!mix) {
            for (int32_t i = 0; i < n; ++i) out[i] = static_cast<int16_t>(vexSoundSaturate((p[i] * volume) >> 8));
        } else {
            for (int32_t i = 0; i < n; ++i)
                out[i] = static_cast<int16_t>(vexSoundSaturate(out[i] + ((p[i] * volume) >> 8)));
        }
        c->position = p + n;
        out += n;
        count -= n;
        if (c->position >= c->end && !endOfPass(c, false)) {
            if (!mix) zero(out, count);
            return true;
        }
    }
    return false;
}

// One value between a and b at fraction f (0-4095), scaled and written.
inline void blend(int16_t *out, int32_t a, int32_t b, int32_t f, int32_t volume, bool mix) {
    int32_t v = a + (((b - a) * f) >> 12);
    vexSoundWrite(out, (v * volume) >> 8, mix);
}

// Any other rate: interpolated. A pass that goes on into another starts by
// interpolating from the last sample of the pass before; the last pass
// glides from its last sample to silence.
bool resampled(CChannelPCM *c, int16_t *out, int32_t count, bool mix) {
    const int32_t volume = c->volume;
    const int32_t step = c->step > 0 ? c->step : 0;
    while (count > 0) {
        if (c->position >= c->end) {
            // Past the last sample.
            if (!endOfPass(c, false)) {
                if (!mix) zero(out, count);
                return true;
            }
            continue;
        }
        if (c->joinPending) {
            int32_t f = c->fraction;
            const int32_t s0 = *c->position;
            for (; f < 4096 && count > 0; f += step, ++out, --count) blend(out, c->lastSample, s0, f, volume, mix);
            if (f < 4096) {
                c->fraction = f;  // the join goes on in the next buffer
                return false;
            }
            c->joinPending = 0;
            c->lastSample = 0;
            c->position += (f >> 12) - 1;
            c->fraction = f & 0xFFF;
            continue;
        }
        const int16_t *last = c->end - 1;
        if (c->position == last) {
            if (c->repeatsLeft != 1) {
                // More passes follow: the next one starts from this sample.
                c->lastSample = *last;
                c->joinPending = 1;
            } else {
                int32_t f = c->fraction;
                const int32_t s = *last;
                for (; f < 4096 && count > 0; f += step, ++out, --count) blend(out, s, 0, f, volume, mix);
                if (f < 4096) {
                    c->fraction = f;  // the glide goes on in the next buffer
                    return false;
                }
                c->position = c->end;
                c->fraction = f & 0xFFF;
            }
            if (!endOfPass(c, false)) {
                if (!mix) zero(out, count);
                return true;
            }
            continue;
        }
        vexResampleState state = {c->position, last, c->fraction, step};
        int32_t n = vexResampleLinear(&state, out, 1, count, volume, mix);
        c->position = state.position;
        c->fraction = state.fraction;
        out += n;
        count -= n;
    }
    return false;
}

// The channel's sample or callback into the buffer; true when the channel
// stopped inside it.
bool generateInternal(CChannelPCM *c, int16_t *out, int32_t count, bool mix, bool stereo) {
    vexSoundCallback fn = stereo ? c->genAudioStereoCallback : c->genAudioCallback;
    if (fn) return fromCallback(c, fn, stereo ? c->genAudioStereoData : c->genAudioData, out, count, mix, stereo);
    if (c->step == 4096) return copied(c, out, count, mix);
    return resampled(c, out, count, mix);
}

// Level changes every period values; each value becomes value x level /
// length, truncated towards zero. Below 256 steps the division is a
// multiplication by the rounded-up inverse, exact while |value x level| <
// 2^15 x length: the error stays below 1 / length.
void applyFade(CChannelPCM *c, int16_t *values, int32_t n, int32_t period) {
    const int32_t length = g_vexSoundFadingValue;
    // (A fade of one step ends before it scales anything.)
    const bool exact = length >= 2 && length < 256;
    const uint32_t inverse = exact ? 0xFFFFFFFFu / static_cast<uint32_t>(length) + 1 : 0;
    int32_t i = 0;
    while (i < n) {
        int32_t phase = c->fadeCounter % period;
        if (phase == 0) {
            --c->fadeRemaining;
            if (c->fadeRemaining <= 0 || length <= 0) {
                c->fadeRemaining = 0;
                if (!c->fadeIn) zero(values + i, n - i);
                return;
            }
        }
        int32_t level = c->fadeIn ? length - c->fadeRemaining : c->fadeRemaining;
        if (level < 0) level = 0;
        if (level > length) level = length;
        int32_t run = period - phase;
        if (run > n - i) run = n - i;
        for (int32_t k = i; k < i + run; ++k) {
            int32_t product = values[k] * level;
            int32_t q;
            if (exact) {
                uint32_t magnitude = static_cast<uint32_t>(product < 0 ? -product : product);
                q = static_cast<int32_t>((static_cast<uint64_t>(magnitude) * inverse) >> 32);
                if (product < 0) q = -q;
            } else {
                q = product / length;
            }
            values[k] = static_cast<int16_t>(q);
        }
        i += run;
        c->fadeCounter += run;
    }
}

bool audible(const CChannelPCM *c) { return c->position && !c->paused && !c->stopRequested; }

// A fade towards silence (in false) or back from it. A fade still running
// the other way turns round at the level it has reached, so the channel
// never jumps; one that has not begun turns into no fade at all.
void fadeTowards(CChannelPCM *c, bool in) {
    const int32_t length = g_vexSoundFadingValue > 0 ? g_vexSoundFadingValue : 0;
    if (c->fadeRemaining > 0 && (c->fadeIn != 0) != in) {
        int32_t turned = length - c->fadeRemaining;
        c->fadeRemaining = static_cast<int16_t>(turned > 0 ? turned : 0);
        c->fadeIn = in ? 1 : 0;
        return;
    }
    c->fadeIn = in ? 1 : 0;
    c->fadeCounter = 0;
    c->fadeRemaining = static_cast<int16_t>(length);
}

}  // namespace

void vexChannelPlay(CChannelPCM *c, const int16_t *start, const int16_t *end, int32_t repeat,
                    const int16_t *loopStart, int32_t outputRate) {
    c->stopRequested = 0;
    c->fadeRemaining = 0;
    c->fadeIn = 0;
    c->fadeCounter = 0;
    c->paused = 0;
    c->step = vexMixerStep(c->rate, outputRate);
    c->position = start;
    c->end = end;
    c->loopStart = loopStart;
    c->repeatsLeft = repeat;
    c->infinite = repeat == 0 ? 1 : 0;
    c->fraction = 0;
    c->joinPending = 0;
    c->lastSample = 0;
}

void vexChannelStop(CChannelPCM *c) {
    if (audible(c)) fadeTowards(c, false);
    c->stopRequested = 1;
}

void vexChannelPause(CChannelPCM *c) {
    if (audible(c)) fadeTowards(c, false);
    c->paused = 1;
}

void vexChannelResume(CChannelPCM *c) {
    bool silenced = c->position && (c->paused || c->stopRequested);
    c->paused = 0;
    c->stopRequested = 0;
    if (silenced) fadeTowards(c, true);
}

bool vexChannelGenerate(CChannelPCM *c, int16_t *buffer, int32_t count, bool mix, bool stereo) {
    if (!c->position || count <= 0) return false;
    if (c->fadeRemaining <= 0) {
        if (c->stopRequested) {
            c->stopRequested = 0;
            finish(c);
            return false;
        }
        if (c->paused) return false;
    }
    const bool fading = c->fadeRemaining > 0;
    if (generateInternal(c, buffer, count, mix, stereo)) {
        c->fadeRemaining = 0;
        c->stopRequested = 0;
        return true;
    }
    if (fading) applyFade(c, buffer, count * (stereo ? 2 : 1), kFadePeriodFrames * (stereo ? 2 : 1));
    return true;
}
