// The runtime's millisecond clock: monotonic, unaffected by changes of the
// wall clock, counted from the process's start (never 0).
#pragma once

#include <cstdint>

int64_t vexTimerGetMs_internal();
