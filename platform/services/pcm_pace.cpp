// Pacing by the monotonic clock, for the sinks that have no device.
#include "platform/services/pcm_pace.h"

#include <cerrno>
#include <ctime>

namespace {

constexpr int64_t kNsPerSecond = 1000000000;
// Behind by more than this, the writer has stopped or stalled: its next
// bytes start a new stretch instead of being let through at once.
constexpr int64_t kBehindNs = 250000000;

int64_t nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * kNsPerSecond + t.tv_nsec;
}

// When the bytes counted so far are played out; exact for long runs (no
// product that overflows).
int64_t dueOf(const vexPcmPace &pace) {
    const int64_t whole = pace.bytes / pace.bytesPerSecond;
    const int64_t part = pace.bytes % pace.bytesPerSecond;
    return pace.startNs + whole * kNsPerSecond + part * kNsPerSecond / pace.bytesPerSecond;
}

}  // namespace

void vexPcmPaceReset(vexPcmPace *pace, int64_t bytesPerSecond) {
    pace->bytesPerSecond = bytesPerSecond > 0 ? bytesPerSecond : 1;
    pace->startNs = -1;
    pace->bytes = 0;
}

int64_t vexPcmPaceTake(vexPcmPace *pace, int64_t bytes) {
    const int64_t now = nowNs();
    if (pace->startNs < 0 || now > dueOf(*pace) + kBehindNs) {
        pace->startNs = now;
        pace->bytes = 0;
    }
    pace->bytes += bytes > 0 ? bytes : 0;
    return dueOf(*pace);
}

void vexPcmSleepUntil(int64_t dueNs) {
    timespec due{};
    due.tv_sec = static_cast<time_t>(dueNs / kNsPerSecond);
    due.tv_nsec = static_cast<long>(dueNs % kNsPerSecond);
    // An absolute time: a signal that interrupts the sleep costs nothing.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
    }
}
