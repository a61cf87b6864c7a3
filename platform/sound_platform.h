// The sound output's platform layer, beyond the six operations the mixer
// calls (audio/sound.h).
#pragma once

#include "exec/thread_platform.h"

// How SND1_Start creates the output thread: vexThreadCreate_platform unless
// a test puts another here to see a creation fail.
extern vexThreadId_platform (*g_vexSoundThreadCreate)(const vexThreadCreateRequest_platform *request);
