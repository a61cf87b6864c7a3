#include <time.h>

#include "exec/clock.h"

namespace {

int64_t monotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Counted from the process's start, so deadlines kept in 32 bits hold for
// weeks of running whatever the machine's uptime.
const int64_t g_Start = monotonicMs() - 1;

}  // namespace

int64_t vexTimerGetMs_internal() { return monotonicMs() - g_Start; }
