// The sound module's output: the pcm service's device and the output thread.
#include "audio/sound.h"
#include "device/standin.h"

VEX_STANDIN("the output thread writes the mixer's buffers to the pcm service");

int32_t SND1_Init(vexSoundGlobalsRecord *, bool) { return 0; }
void SND1_Start() {}
void SND1_Stop() {}
void SND1_Shutdown() {}
void SND1_Tick() {}
int32_t SND1_GetSamplesPerSecond() { return 0; }
