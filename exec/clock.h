// The runtime's millisecond clock: monotonic, unaffected by changes of the
// wall clock.
#pragma once

#include <cstdint>

int64_t vexTimerGetMs_internal();
