/* Sound as an application plays it: a tenth of a second of a fixed pattern
   stored at 48000 Hz on one channel at full volume, then, once it has ended,
   half a second of a 1 kHz sine stored at 22050 Hz on the same channel. The
   image prints the output's rate and ends with 0, or 1 when a call is
   refused or a sample never ends. */
#include <stdio.h>

#include "sound_data.h"
#include "vex/vex.h"

static int16_t s_pattern[SOUND_PATTERN_COUNT];
static int16_t s_sine[SOUND_SINE_COUNT];

/* Yields until the channel has stopped playing: 0, or 1 after ten seconds
   by the runtime's clock (yields close together may return at once). */
static int waitForEnd(int32_t channel)
{
    const int64_t deadline = vexTimerGetMs() + 10000;
    while (vexSoundChannelGetInt(channel, 4) != 0) {
        if (vexTimerGetMs() > deadline) return 1;
        vexDeviceYield(10);
    }
    return 0;
}

static int play(int32_t channel, const int16_t *data, int32_t count, int32_t rate)
{
    if (vexSoundChannelSetInt(channel, 1, rate) != 0 || vexSoundChannelPlay(channel, data, count, 1, 0) != 0) {
        printf("sound: channel %ld refused the sample at %ld Hz\n", (long)channel, (long)rate);
        return 1;
    }
    if (waitForEnd(channel) != 0) {
        printf("sound: the sample at %ld Hz never ended\n", (long)rate);
        return 1;
    }
    return 0;
}

int main(void)
{
    soundPattern(s_pattern, SOUND_PATTERN_COUNT);
    soundSine(s_sine, SOUND_SINE_COUNT, SOUND_SINE_RATE, SOUND_SINE_HZ, SOUND_SINE_AMPLITUDE);
    const int32_t channel = vexSoundGetFreeChannel();
    if (channel < 0) {
        printf("sound: no free channel\n");
        return 1;
    }
    if (play(channel, s_pattern, SOUND_PATTERN_COUNT, SOUND_PATTERN_RATE) != 0) return 1;
    if (play(channel, s_sine, SOUND_SINE_COUNT, SOUND_SINE_RATE) != 0) return 1;
    printf("sound: played both at an output of %ld Hz\n", (long)vexSoundGetInt(1));
    return 0;
}
