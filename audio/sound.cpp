// The sound module.
#include "audio/sound.h"

#include "device/modules.h"
#include "device/standin.h"

VEX_STANDIN("the sound module starts its mixer and output");

vexSoundGlobalsRecord vexSoundGlobals;
int32_t g_vexSoundFadingValue = kVexSoundDefaultFade;

int32_t vexSoundInit() { return 0; }
void vexSoundTerminate() {}
void vexSoundStart() {}
void vexSoundStop() {}
void vexSoundSuspend() {}
void vexSoundResume() {}
void vexSoundTick(int64_t) {}
void vexSoundGenerateAudio(void *, int16_t *, int32_t) {}
void vexSoundSuckSamples(int64_t) {}
void vexMixerProcessCommands(CAudioMixer *) {}
