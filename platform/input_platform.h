// The OS thread's input: the key, text, pointer, touch and sensor events of
// the events service, and the input script that stands in for them.
#pragma once

#include <cstdint>

#include "platform/services/events.h"

// Hands an input event to its module; false for a kind that is no input.
// On the OS thread.
bool vexInputDispatch_platform(const vexEvent &e);
// Forgets which keys are held (a new loop starts).
void vexInputDispatchReset_platform();

// The input script the command line gave, played by the OS thread's loop:
// the loop takes it when it starts, then on each pass hands every line that
// is due to deliver, in order. Gives the ms until the next line may be due
// (at most maxWaitMs), or -1 when the script is done or there is none.
void vexInputPlayerStart_platform();
int32_t vexInputPlayerPlay_platform(int64_t nowMs, int32_t maxWaitMs, void (*deliver)(const vexEvent &e));
