/* The sound image's data, made the same way by the image and by the test
   that checks what the image played. */
#ifndef SOUND_DATA_H
#define SOUND_DATA_H

#include <stdint.h>

enum {
    SOUND_PATTERN_RATE = 48000,
    SOUND_PATTERN_COUNT = 4800, /* a tenth of a second */
    SOUND_SINE_RATE = 22050,
    SOUND_SINE_COUNT = 11025, /* half a second */
    SOUND_SINE_HZ = 1000,
    SOUND_SINE_AMPLITUDE = 16000,
};

/* A pattern of values from a fixed generator, none of them 0, so the first
   value that is not silence is the first of the pattern. */
void soundPattern(int16_t *out, int32_t count);
/* A sine of hz at rate, rounded to the nearest integer. */
void soundSine(int16_t *out, int32_t count, int32_t rate, int32_t hz, int32_t amplitude);

#endif
