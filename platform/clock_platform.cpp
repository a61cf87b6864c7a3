// The timer module's platform layer: the monotonic clock and its resolution.
#include <atomic>
#include <climits>
#include <ctime>

#include <sys/time.h>

#include "exec/timer.h"

int32_t g_ClockRes = 1;

namespace {

// Cleared for good the first time the monotonic clock cannot be read.
std::atomic<bool> g_UseGetTime{true};
std::atomic<vexTimerClockSource> g_Source{nullptr};

// Seconds widen to 64 bits before they are multiplied: time_t has 32 bits on
// armhf, and seconds times 1000 leave them after 24 days.
int64_t toMs(int64_t seconds, int64_t subMs) { return seconds * 1000 + subMs; }

}  // namespace

int32_t vexTimerResolutionMs(int64_t seconds, int64_t nanoseconds) {
    // A clock finer than a millisecond still ticks in whole ones here: 0
    // would tell an application that time never moves.
    int64_t ms = toMs(seconds, (nanoseconds + 999999) / 1000000);
    if (ms < 1) return 1;
    return ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms);
}

void vexTimerSetClockSource(vexTimerClockSource source) { g_Source.store(source); }

int32_t vexTimerInit_platform() {
    timespec res{};
    g_ClockRes = clock_getres(CLOCK_MONOTONIC, &res) == 0 ? vexTimerResolutionMs(res.tv_sec, res.tv_nsec) : 1;
    tzset();
    return 0;
}

void vexTimerTerminate_platform() {}

int64_t vexTimerGetMs_platform() {
    if (vexTimerClockSource source = g_Source.load(std::memory_order_relaxed)) return source();
    if (g_UseGetTime.load(std::memory_order_relaxed)) {
        timespec ts{};
        if (clock_gettime(CLOCK_MONOTONIC, &ts) == 0) return toMs(ts.tv_sec, ts.tv_nsec / 1000000);
        g_UseGetTime.store(false, std::memory_order_relaxed);
    }
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return toMs(tv.tv_sec, tv.tv_usec / 1000);
}
