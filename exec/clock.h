// The runtime's millisecond clock: monotonic, unaffected by changes of the
// wall clock, counted from the loader's start once the timer module has
// started (the platform clock itself before that).
#pragma once

#include <cstdint>

int64_t vexTimerGetMs_internal();

// Where the platform clock reads its milliseconds. Null reads the monotonic
// clock; tests put a fake clock here so that timers and yields run on time
// they control.
typedef int64_t (*vexTimerClockSource)(void);
void vexTimerSetClockSource(vexTimerClockSource source);
