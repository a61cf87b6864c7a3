// The timer module's platform layer: the wall clock and the local time zone.
#include <climits>
#include <cstdint>
#include <ctime>

#include <sys/time.h>

#include "exec/thread_platform.h"
#include "exec/timer.h"

int64_t vexTimerGetUTC_platform() {
    timeval tv{};
    if (gettimeofday(&tv, nullptr) != 0) return -1;
    // 64-bit before multiplying: seconds times 1000 overflows 32 bits.
    return static_cast<int64_t>(tv.tv_sec) * 1000 + static_cast<int64_t>(tv.tv_usec) / 1000;
}

int64_t vexTimerGetLocaltimeOffset_platform(const int64_t *utcMs) {
    time_t at;
    if (utcMs) {
        int64_t seconds = *utcMs / 1000;
        // A 32-bit time_t holds 1901 to 2038: a time outside takes the edge.
        if constexpr (sizeof(time_t) < sizeof(int64_t)) {
            if (seconds > INT32_MAX) seconds = INT32_MAX;
            if (seconds < INT32_MIN) seconds = INT32_MIN;
        }
        at = static_cast<time_t>(seconds);
    } else {
        at = time(nullptr);
    }
    tm local{};
    if (!localtime_r(&at, &local)) return 0;
    return static_cast<int64_t>(local.tm_gmtoff) * 1000;
}
