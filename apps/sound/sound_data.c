/*
 * Fills the caller's buffers with repeatable 16-bit samples, from integer pseudo-random steps or a
 * rounded sine.
 */
#include "sound_data.h"

#include <math.h>

void soundPattern(int16_t *out, int32_t count)
{
    uint32_t x = 12345u;
    for (int32_t i = 0; i < count; ++i) {
        x = x * 1103515245u + 12345u;
        /* Bits 16 to 30 less 16384 span -16384 to 16383. */
        int32_t v = (int32_t)((x >> 16) & 0x7FFF) - 16384;
        out[i] = (int16_t)(v == 0 ? 1 : v);
    }
}

void soundSine(int16_t *out, int32_t count, int32_t rate, int32_t hz, int32_t amplitude)
{
    const double k = 2.0 * 3.14159265358979323846 * hz / rate;
    for (int32_t i = 0; i < count; ++i) out[i] = (int16_t)lround(amplitude * sin(k * i));
}
