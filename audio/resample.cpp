// Linear interpolation between neighbouring samples, positions in 20.12
// fixed point. The mixer's resampled channels and the recording side share
// it; it never reads a sample outside the stretch it is given.
#include "audio/sound.h"

namespace {

// n values from p on, each reading p[0] and p[1] (the caller made sure that
// p stays below the stretch's last sample for all n).
template <int32_t Stride, bool Mix, bool Unity>
void interpolate(const int16_t *&p, int32_t &f, int32_t step, int16_t *out, int32_t n, int32_t volume) {
    const int16_t *q = p;
    int32_t g = f;
    for (int16_t *stop = out + n * Stride; out != stop; out += Stride) {
        int32_t s0 = q[0];
        int32_t v = s0 + (((q[1] - s0) * g) >> 12);
        if constexpr (!Unity) v = (v * volume) >> 8;
        if constexpr (Mix) v += *out;
        *out = static_cast<int16_t>(vexSoundSaturate(v));
        g += step;
        q += g >> 12;
        g &= 0xFFF;
    }
    p = q;
    f = g;
}

template <int32_t Stride>
void interpolateAs(const int16_t *&p, int32_t &f, int32_t step, int16_t *out, int32_t n, int32_t volume, bool mix) {
    if (mix) {
        if (volume == 256) interpolate<Stride, true, true>(p, f, step, out, n, volume);
        else interpolate<Stride, true, false>(p, f, step, out, n, volume);
    } else {
        if (volume == 256) interpolate<Stride, false, true>(p, f, step, out, n, volume);
        else interpolate<Stride, false, false>(p, f, step, out, n, volume);
    }
}

}  // namespace

int32_t vexResampleLinear(vexResampleState *state, int16_t *out, int32_t outStride, int32_t count, int32_t volume,
                          bool mix) {
    const int16_t *p = state->position;
    if (count <= 0 || !p || p >= state->last) return 0;
    int32_t f = state->fraction & 0xFFF;
    int32_t step = state->step > 0 ? state->step : 0;
    // Output i reads the sample at f + i * step (and the one after it), so
    // it must stay below the last sample: i * step < room.
    int64_t room = static_cast<int64_t>(state->last - p) * 4096 - f;
    int64_t fits = step > 0 ? (room + step - 1) / step : count;
    int32_t n = fits < count ? static_cast<int32_t>(fits) : count;
    if (mix && volume == 0) {
        // Silent and mixed: only the position moves.
        int64_t moved = f + static_cast<int64_t>(n) * step;
        p += moved >> 12;
        f = static_cast<int32_t>(moved & 0xFFF);
    } else if (outStride == 1) {
        interpolateAs<1>(p, f, step, out, n, volume, mix);
    } else if (outStride == 2) {
        interpolateAs<2>(p, f, step, out, n, volume, mix);
    } else {
        // Any other spacing: one value at a time.
        for (int32_t i = 0; i < n; ++i) interpolateAs<1>(p, f, step, out + i * outStride, 1, volume, mix);
    }
    state->position = p;
    state->fraction = f;
    return n;
}
