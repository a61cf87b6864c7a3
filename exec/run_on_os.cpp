// Run-on-OS: one request slot for the whole process, serialised by a lock
// that requesters hold until they have their result. The OS thread never
// waits for that lock, so a requester can never deadlock against it.
#include "exec/run_on_os.h"

#include <atomic>
#include <thread>

#include "base/modules_state.h"
#include "base/thread_record.h"
#include "base/error_slots.h"
#include "exec/thread.h"

namespace {

struct RunOnOS {
    vexThreadMutex_platform *lock;
    vexThreadSem_platform *done;
    std::atomic<vexThreadSem_platform *> wake;
    bool async;
    std::atomic<vexRunOnOSFunc> fn;
    uint32_t args[12];
    uint32_t result;
    // The error the request left on the OS thread, taken before the requester
    // is told, since the OS thread's own waits may leave another one later.
    uint32_t errModule;
    int32_t errCode, errPriority;
    bool ready;
    // The thread record of the requester whose request is in the slot, and
    // of the one whose request the OS thread is running (null otherwise).
    _vexThread *requester;
    std::atomic<_vexThread *> serving;
    // The OS thread is running the request in the slot (only it touches
    // this). A wait inside that request must not take it up again.
    bool running;
};
RunOnOS g_Run;

uint32_t callDirect(vexRunOnOSFunc fn, int32_t argCount, va_list ap) {
    uint32_t a[12] = {};
    for (int32_t i = 0; i < argCount && i < 12; ++i) a[i] = va_arg(ap, uint32_t);
    return fn(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11]);
}

// The OS thread's side: run what is in the slot, if anything.
bool runPending() {
    if (g_Run.running) return false;
    vexRunOnOSFunc fn = g_Run.fn.load(std::memory_order_acquire);
    if (!fn) return false;
    const uint32_t *a = g_Run.args;
    // Only what this function raises goes back to the requester, not what
    // the OS thread's own waits left behind.
    g_vexErrorPending.module = 0;
    g_Run.serving.store(g_Run.requester);
    g_Run.running = true;
    g_Run.result = fn(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11]);
    g_Run.running = false;
    g_Run.serving.store(nullptr);
    g_Run.errModule = g_vexErrorPending.module;
    g_Run.errCode = g_vexErrorPending.code;
    g_Run.errPriority = g_vexErrorPending.priority;
    g_vexErrorPending.module = 0;
    g_Run.fn.store(nullptr, std::memory_order_release);
    vexThreadSemPost_platform(g_Run.done);
    return true;
}

// A requester reads the wake semaphore and posts it while it holds the lock,
// so the OS thread takes the lock to change the semaphore: once it has it, no
// requester is between the read and the post. A requester may hold the lock
// with its request already posted: run it so that it lets go, then try again.
void lockServing() {
    while (vexThreadLockAcquire_platform(g_Run.lock, 0) != 0) {
        if (!runPending()) std::this_thread::yield();
    }
}

uint32_t request(vexRunOnOSFunc fn, bool async, int32_t argCount, va_list ap) {
    vexThreadLockAcquire_platform(g_Run.lock, -1);
    // An asynchronous request before this one still owns the slot.
    if (g_Run.async) {
        vexThreadSemWait_platform(g_Run.done, -1);
        g_Run.async = false;
    }
    for (int32_t i = 0; i < 12; ++i) g_Run.args[i] = i < argCount ? va_arg(ap, uint32_t) : 0;
    g_Run.async = async;
    g_Run.requester = vexThreadGetCurrent_internal();
    g_Run.fn.store(fn, std::memory_order_release);
    vexThreadRunOnOSSignal_platform();
    vexThreadSem_platform *w = g_Run.wake.load();
    if (g_RunOnOSWakeSeam) g_RunOnOSWakeSeam(w);
    if (w) vexThreadSemPost_platform(w);
    uint32_t result = 0;
    if (!async) {
        vexThreadSemWait_platform(g_Run.done, -1);
        // An error the OS thread raised without a record of its own belongs
        // to this caller.
        if (g_Run.errModule != 0) vexErrorSet_internal(g_Run.errModule, g_Run.errCode, g_Run.errPriority);
        result = g_Run.result;
    }
    vexThreadLockRelease_platform(g_Run.lock);
    return result;
}

}  // namespace

void (*g_RunOnOSWakeSeam)(vexThreadSem_platform *wake);

int32_t vexThreadRunOnOSInit() {
    if (g_Run.ready) return 0;
    g_Run.lock = vexThreadLockCreate_platform();
    g_Run.done = vexThreadSemCreate_platform(0);
    if (!g_Run.lock || !g_Run.done) return 1;
    g_Run.ready = true;
    return 0;
}

void vexThreadRunOnOSTerminate() {
    if (!g_Run.ready) return;
    vexThreadLockDestroy_platform(g_Run.lock);
    vexThreadSemDestroy_platform(g_Run.done);
    g_Run.lock = nullptr;
    g_Run.done = nullptr;
    g_Run.async = false;
    g_Run.fn = nullptr;
    g_Run.wake = nullptr;
    g_Run.ready = false;
}

uint32_t vexThreadRunOnOSVA(vexRunOnOSFunc fn, bool async, int32_t argCount, va_list args) {
    // The OS thread itself, or a thread the runtime does not know, calls at once.
    if (!g_Run.ready || vexThreadIsOSThread() || !vexDeviceGetTLS()) return callDirect(fn, argCount, args);
    return request(fn, async, argCount, args);
}

uint32_t vexThreadRunOnOS(vexRunOnOSFunc fn, int32_t argCount, ...) {
    va_list ap;
    va_start(ap, argCount);
    uint32_t r = vexThreadRunOnOSVA(fn, false, argCount, ap);
    va_end(ap);
    return r;
}

uint32_t vexThreadRunOnOSAsync(vexRunOnOSFunc fn, int32_t argCount, ...) {
    va_list ap;
    va_start(ap, argCount);
    uint32_t r = vexThreadRunOnOSVA(fn, true, argCount, ap);
    va_end(ap);
    return r;
}

_vexThread *vexThreadRunOnOSCaller() { return vexThreadIsOSThread() ? g_Run.serving.load() : nullptr; }

int32_t vexThreadRunOnOSTick() { return runPending() ? 1 : 0; }

int32_t vexThreadRunOnOSWait(vexThreadSem_platform *sem, int32_t timeoutMs) {
    if (g_Run.running) {
        // Inside a request: no other can take the slot until this one is
        // done, and its requester holds the lock, so the wait is a plain one.
        const bool timedOut = vexThreadSemWait_platform(sem, timeoutMs) != 0;
        while (vexThreadSemWait_platform(sem, 0) == 0) {
        }
        return timedOut ? 1 : 0;
    }
    runPending();
    lockServing();
    runPending();
    g_Run.wake.store(sem);
    vexThreadLockRelease_platform(g_Run.lock);

    int64_t start = vexTimerGetUTC_platform();
    bool timedOut = false;
    for (;;) {
        int32_t wait = -1;
        if (timeoutMs >= 0) {
            int64_t left = timeoutMs - (vexTimerGetUTC_platform() - start);
            wait = left > 0 ? static_cast<int32_t>(left) : 0;
        }
        if (vexThreadSemWait_platform(sem, wait) != 0) {
            timedOut = true;
            break;
        }
        if (!runPending()) break;  // the awaited post
    }
    // Under the lock: a requester that read the semaphore just before this
    // would otherwise post it after the drain, and the count it leaves would
    // end the next wait on it at once.
    lockServing();
    g_Run.wake.store(nullptr);
    vexThreadLockRelease_platform(g_Run.lock);
    while (vexThreadSemWait_platform(sem, 0) == 0) {
    }
    return timedOut ? 1 : 0;
}
