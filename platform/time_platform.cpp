// The timer module's platform layer: the wall clock.
#include <cstdint>

#include <sys/time.h>

#include "exec/thread_platform.h"

int64_t vexTimerGetUTC_platform() {
    timeval tv{};
    if (gettimeofday(&tv, nullptr) != 0) return -1;
    // 64-bit before multiplying: seconds times 1000 overflows 32 bits.
    return static_cast<int64_t>(tv.tv_sec) * 1000 + static_cast<int64_t>(tv.tv_usec) / 1000;
}
