// The timer module: the loader clock, the wall clock, the local time zone's
// offset and one-shot timers that fire on the thread that set them, in its
// yields. Each thread keeps its own list of pending timers.
#pragma once

#include <cstdint>

#include "exec/clock.h"
#include "vex/types.h"

constexpr int32_t kVexTimerMaxPending = 32;
// What the time to the next timer is when none is pending, and the most it
// ever says.
constexpr int32_t kVexTimerNone = 0x7FFFFFFF;

struct vexTimerEntry {
    uint64_t due;  // on the loader clock
    vexCallback fn;
    void *userData;
};

// Entries 0 to count-1 are pending, earliest first; among equal due times
// the one set first comes first.
struct vexTimerList {
    vexTimerEntry entries[kVexTimerMaxPending];
    uint8_t count;
};

struct vexTimerGlobalsRecord {
    int64_t localOffset;      // ms to add to UTC, as last read
    int64_t localOffsetTime;  // loader-clock time it was read
    uint32_t tlsKey;          // of the per-thread lists; 0 while the module is down
    uint8_t offsetCached;
};
extern vexTimerGlobalsRecord vexTimerGlobals;

int32_t vexTimerInit();
void vexTimerTerminate();

// The calling thread's list: made when it registers with the thread core
// (0, or 1 without memory or with the module down), freed when it ends.
int32_t vexTimerInitTLS();
void vexTimerTermTLS();

// Fires the calling thread's timers that are due at now (loader clock), each
// as an application callback, and wakes the thread's yield after each.
void vexTimerTick(int64_t now);
// Milliseconds from now to the calling thread's earliest timer: 0 when it is
// overdue, kVexTimerNone when none is pending or it is further away than
// that; -1 (error 5) with the module down.
int32_t vexTimerGetTimeToNextActivation(int64_t now);

// The platform layer. The platform clock is milliseconds on the monotonic
// clock, or on the source tests put in (exec/clock.h).
int32_t vexTimerInit_platform();
void vexTimerTerminate_platform();
int64_t vexTimerGetMs_platform();
// Milliseconds to add to UTC for local time, at utcMs or (null) now.
int64_t vexTimerGetLocaltimeOffset_platform(const int64_t *utcMs);
// A clock resolution in whole milliseconds, rounded up and at least 1.
int32_t vexTimerResolutionMs(int64_t seconds, int64_t nanoseconds);
extern int32_t g_ClockRes;
