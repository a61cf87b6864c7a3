#include <time.h>

#include "exec/clock.h"

int64_t vexTimerGetMs_internal() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
