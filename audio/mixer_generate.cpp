// The mixer's buffers.
#include <cstring>

#include "audio/sound.h"
#include "device/standin.h"

VEX_STANDIN("the mixer generates every playing channel");

void vexMixerGenerateAudio(CAudioMixer *, int16_t *buffer, int32_t count, bool stereo) {
    std::memset(buffer, 0, static_cast<size_t>(count) * (stereo ? 4 : 2));
}
int32_t vexMixerStep(int32_t, int32_t) { return 4096; }
int32_t vexResampleLinear(vexResampleState *, int16_t *, int32_t, int32_t, int32_t, bool) { return 0; }
void vexChannelPlay(CChannelPCM *, const int16_t *, const int16_t *, int32_t, const int16_t *, int32_t) {}
void vexChannelStop(CChannelPCM *) {}
void vexChannelPause(CChannelPCM *) {}
void vexChannelResume(CChannelPCM *) {}
