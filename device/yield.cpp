// The application's time slice: short yields only tick, full yields sleep in
// slices of at most 5 ms so that callbacks, timers and the module ticks keep
// running while the application waits. A slice runs the suspend sequence
// when one is pending.
#include <atomic>

#include "base/blocking.h"
#include "base/error_slots.h"
#include "config/config.h"
#include "device/debug.h"
#include "device/device.h"
#include "device/standin.h"
#include "exec/callbacks.h"
#include "exec/clock.h"
#include "exec/global_lock.h"
#include "exec/thread.h"
#include "exec/timer.h"
#include "exports_decl.h"

namespace {

constexpr int32_t kForever = 0x7FFFFFFF;
constexpr int32_t kSliceMs = 5;
constexpr int64_t kShortYieldMs = 9;

// With the timer module down no timer is ever due, and a yield sleeps as it
// would with none set.
void tickTimers() {
    if (vexDeviceIsInitialised(VEX_BIT_TIMER)) vexTimerTick(vexTimerGetMs_internal());
}
int32_t timeToNextTimer() {
    if (!vexDeviceIsInitialised(VEX_BIT_TIMER)) return kForever;
    int32_t wait = vexTimerGetTimeToNextActivation(vexTimerGetMs_internal());
    return wait < 0 ? kForever : wait;
}
void dispatchCallbacks() { vexCallbacksDispatch(); }

bool deadlineArmed() { return vexDebugGlobals.quitArmed != 0; }
bool deadlineReached(int64_t now) { return deadlineArmed() && now >= vexDebugGlobals.quitAfter; }
void disarmDeadline() {
    vexDebugGlobals.quitArmed = 0;
    vexDebugGlobals.quitAfter = 0;
}

bool askedToStop() {
    _vexThread *self = vexThreadGetCurrent_internal();
    return self != nullptr && std::atomic_ref<uint8_t>(self->cancelPending).load(std::memory_order_relaxed) != 0;
}

// Sleeps on the thread's wake semaphore without the global lock, marked
// suspended so that a pause need not wait for the sleeper.
void sleepOnWake(vexDeviceTLSRecord *t, int32_t ms) {
    const bool held = vexBlockingBegin();
    // The slice's end is no failure of the application's.
    vexInternalCallBegin();
    vexThreadSemWait_platform(static_cast<vexThreadSem_platform *>(t->wakeSem), ms);
    vexInternalCallEnd();
    vexBlockingEnd(held);
}

void yieldSlice(int32_t ms, int64_t now) {
    vexDeviceTLSRecord *t = vexDeviceGetTLS();
    if (!t) return;
    // A thread asked to stop leaves its yield, and ends at its next locked call.
    if (askedToStop()) {
        t->unyield = 1;
        return;
    }
    vexDeviceGlobalsRecord &g = vexDeviceGlobals;
    if (g.suspendPending && !t->inSuspend && !g.quitRequest) vexDeviceSuspendSequence(t);
    int32_t w = ms < kSliceMs ? ms : kSliceMs;
    if (w > 0 && t->wakeSem) {
        int64_t remaining = w - (vexTimerGetMs_internal() - now);
        if (remaining > 0) sleepOnWake(t, static_cast<int32_t>(remaining));
    }
    vexThreadCheckSuspend(true);
}

}  // namespace

void vexDeviceNotifyEvent(_vexThread *thread) {
    if (!vexDeviceGlobals.appRunning) return;
    // An event for the caller itself ends its own wait for one.
    vexDeviceTLSRecord *t = vexDeviceGetTLS();
    if (t && t->yieldUntilEventDepth > 0) t->unyield = 1;
    vexThreadNotifyEvent(thread);
}

int32_t vexCheckAutoStop(int64_t now, int32_t maxWait) {
    if (!deadlineArmed()) return maxWait;
    if (!deadlineReached(now)) {
        int64_t left = vexDebugGlobals.quitAfter - now;
        return left < maxWait ? static_cast<int32_t>(left) : maxWait;
    }
    vexDeviceRequestQuit();
    disarmDeadline();
    return 0;
}

extern "C" int64_t vexDeviceYield(int32_t ms) {
    vexDeviceGlobalsRecord &g = vexDeviceGlobals;
    vexDeviceTLSRecord *t = vexDeviceGetTLS();
    int64_t now = vexTimerGetMs_internal();

    if (ms < 0) {
        if (now - g.lastYieldTime > kShortYieldMs) yieldSlice(0, now);
        return now;
    }
    if (ms <= kShortYieldMs && now + ms - g.lastYieldTime <= kShortYieldMs) {
        // Tight loops that yield often stay cheap: no sleep at all.
        if (now > g.lastTickTime) {
            g.lastTickTime = now;
            tickTimers();
        }
        if (t) dispatchCallbacks();
        return now;
    }
    if (!t) {
        yieldSlice(0, now);
        return now;
    }

    uint8_t wasInside = t->insideYield;
    t->insideYield = 1;
    t->unyield = 0;
    dispatchCallbacks();
    now = vexTimerGetMs_internal();
    vexDeviceTick(now);
    tickTimers();
    dispatchCallbacks();

    bool stopNow = false;
    if (deadlineReached(now)) {
        vexDeviceRequestQuit();
        disarmDeadline();
        stopNow = true;
    } else if (deadlineArmed() && vexDebugGlobals.quitAfter - now < ms) {
        ms = static_cast<int32_t>(vexDebugGlobals.quitAfter - now);
    }

    if (stopNow || ms == 0) {
        yieldSlice(0, now);
        now = vexTimerGetMs_internal();
        vexCheckAutoStop(now, 0);
    } else {
        if (!t->unyield) {
            int64_t elapsed = 0;
            while (ms == kForever || elapsed < ms) {
                int64_t start = vexTimerGetMs_internal();
                int32_t wait = timeToNextTimer();
                if (ms != kForever && (wait == kForever || wait > ms - elapsed)) wait = static_cast<int32_t>(ms - elapsed);
                yieldSlice(wait, start);
                dispatchCallbacks();
                vexDeviceTick(vexTimerGetMs_internal());
                tickTimers();
                dispatchCallbacks();
                now = vexTimerGetMs_internal();
                elapsed += now - start;
                if (t->unyield) break;
            }
        }
        tickTimers();
        if (deadlineReached(now)) {
            vexDeviceRequestQuit();
            disarmDeadline();
        }
    }
    t->insideYield = wasInside;
    t->unyield = 0;
    g.lastYieldTime = now;
    return now;
}

extern "C" void vexDeviceYieldUntilEvent(int32_t ms) {
    if (vexDeviceIsInitialised(VEX_BIT_DEVICE) && vexDeviceGlobals.quitRequest) {
        vexDeviceYield(0);
        return;
    }
    vexDeviceTLSRecord *t = vexDeviceGetTLS();
    if (t) ++t->yieldUntilEventDepth;
    vexDeviceYield(ms == 0 ? kForever : ms);
    if (t) --t->yieldUntilEventDepth;
}
