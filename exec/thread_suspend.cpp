// Suspending every other thread while the application is paused, and waking
// yielding threads.
//
// A thread counts as stopped while its record's `suspended` is set: it is
// blocked in the runtime (a join, a lock or semaphore wait, a yield's sleep)
// or parked by a suspend-all. The thread sets and clears the flag itself;
// the thread that suspends the others only reads it. A thread that marks
// itself while a suspend-all is outstanding posts `suspendedSem`, so the
// suspender counts again; one that wakes from a blocking wait while a
// suspend-all is outstanding parks on `resumeSem` before it goes on, so a
// paused application stays paused even when what it waited for arrives.
#include <atomic>

#include "base/blocking.h"
#include "base/error_slots.h"
#include "device/standin.h"
#include "exec/callbacks.h"
#include "exec/clock.h"
#include "exec/global_lock.h"
#include "exec/thread.h"

namespace {

vexThreadGlobalsRecord &G() { return vexThreadGlobals; }

// suspendCount and a record's `suspended` are read by threads that do not
// hold the global lock. Both sides of the hand-over (the suspender raises the
// count, then reads the flags; a thread sets its flag, then reads the count)
// are sequentially consistent, so at least one of them sees the other: either
// the suspender finds the flag set, or the thread posts `suspendedSem`.
std::atomic_ref<int32_t> suspendCount() { return std::atomic_ref<int32_t>(G().suspendCount); }
std::atomic_ref<uint8_t> suspendedFlag(_vexThread *t) { return std::atomic_ref<uint8_t>(t->suspended); }

bool suspendOutstanding() { return suspendCount().load() != 0; }

// The thread core's primitives exist only while it is initialised.
bool coreUp() { return G().resumeSem != nullptr && G().suspendedSem != nullptr && G().threadListLock != nullptr; }

bool callerInSuspend() {
    vexDeviceTLSRecord *t = vexDeviceGetTLS();
    return t != nullptr && t->inSuspend != 0;
}

// Takes every count off a semaphore. The failing try at the end would record
// a time-out for the application; this is the runtime's own business.
void drain(vexThreadSem_platform *sem) {
    vexInternalCallBegin();
    while (vexThreadSemWait_platform(sem, kVexWaitTry) == 0) {
    }
    vexInternalCallEnd();
}

void waitForResume() { vexThreadSemWait_platform(G().resumeSem, kVexWaitForever); }

// Another thread's device record, through the TLS block its record points at
// (null while the thread has none).
vexDeviceTLSRecord *deviceRecordOf(_vexThread *t) {
    auto *block = static_cast<vexThreadRecords *>(t->tlsBlock);
    return block != nullptr ? block->device : nullptr;
}

}  // namespace

void vexThreadSetSuspended() {
    _vexThread *self = vexThreadGetCurrent_internal();
    if (self == nullptr) return;
    suspendedFlag(self).store(1);
    if (suspendOutstanding() && G().suspendedSem != nullptr) vexThreadSemPost_platform(G().suspendedSem);
}

void vexThreadSetResumed() {
    _vexThread *self = vexThreadGetCurrent_internal();
    if (self == nullptr) return;
    // The thread running the suspend sequence must not park on its own pause.
    if (!callerInSuspend() && G().resumeSem != nullptr) {
        while (suspendOutstanding()) waitForResume();
    }
    suspendedFlag(self).store(0);
}

bool vexBlockingBegin() {
    const bool held = vexGlobalLockHeldByCaller();
    if (held) vexGlobalUnlock();
    vexThreadSetSuspended();
    return held;
}

void vexBlockingEnd(bool held) {
    vexThreadSetResumed();
    if (held) vexGlobalLock();
}

// Only threads in the table are stopped: a resume posts once for each of
// them, so a stranger parked here could take a post meant for one of them,
// and without a thread core nothing would ever post at all.
void vexThreadSuspend(bool releaseLock) {
    _vexThread *self = vexThreadGetCurrent_internal();
    if (self == nullptr || G().resumeSem == nullptr) return;
    const bool held = releaseLock && vexGlobalLockHeldByCaller();
    vexThreadSetSuspended();
    if (held) vexGlobalUnlock();
    waitForResume();
    suspendedFlag(self).store(0);
    if (held) vexGlobalLock();
}

void vexThreadCheckSuspend(bool releaseLock) {
    if (callerInSuspend() || vexThreadGetCurrent_internal() == nullptr || G().resumeSem == nullptr) return;
    while (suspendOutstanding()) vexThreadSuspend(releaseLock);
}

bool vexThreadSuspendAllOthers(int32_t timeoutMs) {
    if (!coreUp()) return true;
    suspendCount().fetch_add(1);
    // Posts left from an earlier resume must not wake anyone this time.
    drain(G().resumeSem);
    const int64_t deadline = vexTimerGetMs_internal() + timeoutMs;
    _vexThread *self = vexThreadGetCurrent_internal();
    while (suspendOutstanding()) {
        struct Count {
            _vexThread *self;
            int32_t running;
        } count{self, 0};
        vexThreadLockAcquire_platform(G().threadListLock, kVexWaitForever);
        vexHandleEnumerate(
            &G().threads,
            [](_vexThread *t, void *arg) {
                auto *c = static_cast<Count *>(arg);
                if (t != c->self && suspendedFlag(t).load() == 0) ++c->running;
                return false;
            },
            &count);
        vexThreadLockRelease_platform(G().threadListLock);
        if (count.running == 0) return true;

        int32_t wait = kVexWaitForever;
        if (timeoutMs != kVexWaitForever) {
            const int64_t left = deadline - vexTimerGetMs_internal();
            if (left <= 0) return false;
            wait = static_cast<int32_t>(left);
        }
        // Threads about to stop may need the lock to get to their next yield
        // or blocking wait.
        const bool held = vexGlobalLockHeldByCaller();
        if (held) vexGlobalUnlock();
        vexInternalCallBegin();
        vexThreadSemWait_platform(G().suspendedSem, wait);
        vexInternalCallEnd();
        if (held) vexGlobalLock();
    }
    return true;  // resumed meanwhile
}

void vexThreadResumeAll() {
    std::lock_guard<std::mutex> life(g_vexThreadCoreLife);
    if (!coreUp()) return;
    int32_t n = suspendCount().load();
    // Only a positive count comes down, by one, whoever else resumes at the
    // same moment.
    while (n > 0 && !suspendCount().compare_exchange_weak(n, n - 1)) {
    }
    if (n != 1) return;
    // One post for every thread that may be parked; posts nobody takes are
    // drained by the next suspend-all.
    vexThreadLockAcquire_platform(G().threadListLock, kVexWaitForever);
    vexHandleEnumerate(
        &G().threads,
        [](_vexThread *, void *) {
            vexThreadSemPost_platform(G().resumeSem);
            return false;
        },
        nullptr);
    vexThreadLockRelease_platform(G().threadListLock);
}

void vexThreadRemoveResumeSignal() {
    if (G().resumeSem != nullptr) drain(G().resumeSem);
}

namespace {
// Pause or unpause callbacks of the device or of GL.
bool hasPauseCallback(_vexThread *t) {
    for (int32_t device : {static_cast<int32_t>(VEX_MODULE_DEVICE), static_cast<int32_t>(VEX_MODULE_GL)})
        for (int32_t type : {0, 1})
            if (vexCallbacksIsRegistered(device, type, nullptr, t)) return true;
    return false;
}
}  // namespace

int32_t vexThreadGetRemainingPauseThreads() {
    if (!coreUp()) return 0;
    int32_t remaining = 0;
    vexThreadLockAcquire_platform(G().threadListLock, kVexWaitForever);
    vexHandleEnumerate(
        &G().threads,
        [](_vexThread *t, void *arg) {
            vexDeviceTLSRecord *d = deviceRecordOf(t);
            if (!t->finished && d != nullptr && !d->suspendMark && hasPauseCallback(t)) ++*static_cast<int32_t *>(arg);
            return false;
        },
        &remaining);
    vexThreadLockRelease_platform(G().threadListLock);
    return remaining;
}

void vexThreadNotifyEvent(_vexThread *target) {
    std::lock_guard<std::mutex> life(g_vexThreadCoreLife);
    if (G().threadListLock == nullptr) return;
    vexThreadLockAcquire_platform(G().threadListLock, kVexWaitForever);
    vexHandleEnumerate(
        &G().threads,
        [](_vexThread *t, void *arg) {
            vexDeviceTLSRecord *d = deviceRecordOf(t);
            if (t->finished || d == nullptr) return false;
            auto *target = static_cast<_vexThread *>(arg);
            const bool all = reinterpret_cast<intptr_t>(target) == -1;
            if (d->yieldUntilEventDepth != 0) d->unyield = 1;
            auto *wake = static_cast<vexThreadSem_platform *>(d->wakeSem);
            if (wake != nullptr && (all || target == t || d->yieldUntilEventDepth != 0)) {
                // One count is enough to end a slice; more would end the next
                // ones early too.
                int32_t value = 0;
                vexThreadSemGetValue_platform(wake, &value);
                if (value <= 0) vexThreadSemPost_platform(wake);
            }
            return false;
        },
        target);
    vexThreadLockRelease_platform(G().threadListLock);
}
