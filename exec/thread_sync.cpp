// Locks and semaphores the application holds as handles.
//
// Acquire, release, wait, post and the count run without the global lock, so
// they may block without stopping the rest of the runtime. A wait that
// blocks follows the thread core's blocking-wait protocol: the thread marks
// itself suspended, so a pause of the application need not wait for it, and
// once it has what it waited for it stays parked while the pause lasts.
//
// A wait is also a cancellation point: a thread asked to stop while it waits
// gives the wait up and ends as at a locked runtime call, so that the end of
// the application never hangs on a worker that waits for ever. The platform
// primitives cannot be woken from outside, so a blocking wait runs in short
// slices and looks at the thread's cancellation between them; a post or an
// unlock still ends a slice at once.
#include <atomic>
#include <cstdint>

#include "base/error_slots.h"
#include "exec/global_lock.h"
#include "exec/thread.h"

void (*g_vexThreadCancelPointSeam)() = nullptr;

namespace {

constexpr int32_t kErrInvalid = 1;
constexpr int32_t kErrInvalidHandlePriority = 2;
constexpr int32_t kErrArgumentPriority = 1;
constexpr int32_t kErrNotOwner = 1001;  // held already by the caller, or released by a stranger
constexpr int32_t kErrNotOwnerPriority = 1;
constexpr int32_t kNoErrorCode = 0;

// How long a cancelled thread may go on waiting before it sees it. Idle
// waiters wake this often and nothing more.
constexpr int32_t kCancelSliceMs = 5;

void fail(int32_t code, int32_t priority) { vexErrorSet_internal(kVexThreadExtHash, code, priority); }

_vexThreadLock *lockOf(int32_t handle) {
    _vexThreadLock *l = vexHandleGet(&vexThreadGlobals.locks, handle);
    if (l == nullptr) fail(kErrInvalid, kErrInvalidHandlePriority);
    return l;
}

_vexThreadSem *semOf(int32_t handle) {
    _vexThreadSem *s = vexHandleGet(&vexThreadGlobals.sems, handle);
    if (s == nullptr) fail(kErrInvalid, kErrInvalidHandlePriority);
    return s;
}

// The owner is read by threads that do not hold the lock (a second acquire,
// a stranger's release); each thread only ever finds its own record there if
// it wrote it itself, so relaxed order is enough.
std::atomic_ref<_vexThread *> ownerOf(_vexThreadLock *l) { return std::atomic_ref<_vexThread *>(l->owner); }

// Relaxed: a thread that misses a pause just begun is one still running,
// which the pause waits for or catches at its next blocking wait.
bool suspendOutstanding() {
    return std::atomic_ref<int32_t>(vexThreadGlobals.suspendCount).load(std::memory_order_relaxed) != 0;
}

// Set by the canceller under the global lock, read here without it.
bool cancelRequested(_vexThread *self) {
    return std::atomic_ref<uint8_t>(self->cancelPending).load(std::memory_order_relaxed) != 0;
}

typedef int32_t (*PlatformWait)(void *object, int32_t timeoutMs);

int32_t mutexWait(void *m, int32_t timeoutMs) {
    return vexThreadLockAcquire_platform(static_cast<vexThreadMutex_platform *>(m), timeoutMs);
}

int32_t semaphoreWait(void *s, int32_t timeoutMs) {
    return vexThreadSemWait_platform(static_cast<vexThreadSem_platform *>(s), timeoutMs);
}

// One try that leaves no error behind: failing it only means a wait follows.
// Every uncontended call makes it, so recording is switched off in place
// rather than through a call.
int32_t quietTry(PlatformWait wait, void *object) {
    vexDeviceTLSRecord *t = vexDeviceGetTLS();
    if (t != nullptr) --t->errorEnable;
    const int32_t rc = wait(object, kVexWaitTry);
    if (t != nullptr) ++t->errorEnable;
    return rc;
}

enum WaitEnd { WAIT_DONE, WAIT_TIMED_OUT, WAIT_FAILED, WAIT_CANCELLED };

// Waits up to timeoutMs (-1: for ever) in slices, looking at the caller's
// cancellation between them. The slices' own time-outs are not the
// application's errors; the outcome is recorded once at the end.
WaitEnd waitSliced(PlatformWait wait, void *object, int32_t timeoutMs, _vexThread *self) {
    // The same wall clock the platform measures its deadlines with.
    const int64_t deadline =
        timeoutMs == kVexWaitForever ? INT64_MAX : vexTimerGetUTC_platform() + static_cast<int64_t>(timeoutMs);
    WaitEnd end;
    vexInternalCallBegin();
    for (;;) {
        if (cancelRequested(self)) {
            end = WAIT_CANCELLED;
            break;
        }
        const int64_t sliceStart = vexTimerGetUTC_platform();
        const int64_t left = deadline - sliceStart;
        if (left <= 0) {
            end = WAIT_TIMED_OUT;
            break;
        }
        const int32_t slice = left < kCancelSliceMs ? static_cast<int32_t>(left) : kCancelSliceMs;
        if (wait(object, slice) == 0) {
            end = WAIT_DONE;
            break;
        }
        // A timed wait gives up no earlier than its deadline on this clock;
        // one that fails sooner failed for another reason.
        if (vexTimerGetUTC_platform() < sliceStart + slice) {
            end = WAIT_FAILED;
            break;
        }
    }
    vexInternalCallEnd();
    return end;
}

// A cancelled thread ends here as at a locked runtime call. The check ends
// the thread and does not come back; if it does, the wait simply failed.
void cancellationPoint() {
    const bool held = vexGlobalLockHeldByCaller();
    if (!held) vexGlobalLock();
    if (g_vexThreadCancelPointSeam != nullptr) g_vexThreadCancelPointSeam();
    vexThreadCheckCancel();
    if (!held) vexGlobalUnlock();
}

// The blocking-wait protocol around a platform wait, for the calling thread
// self (null: one the core does not know). failCode is what a failed
// platform wait records (0: nothing).
int32_t blockingWait(PlatformWait wait, void *object, int32_t timeoutMs, int32_t failCode, _vexThread *self) {
    int32_t rc;
    if (timeoutMs == kVexWaitTry) {
        rc = wait(object, kVexWaitTry);  // a busy object records the time-out itself
    } else {
        rc = quietTry(wait, object);
    }
    // Most calls never block: they pay for no marking, unless a pause is
    // under way and must stop them here.
    if (rc == 0 || timeoutMs == kVexWaitTry) {
        if (suspendOutstanding()) {
            vexThreadSetSuspended();
            vexThreadSetResumed();
        }
        return rc;
    }

    vexThreadSetSuspended();
    if (self == nullptr) {
        // Nobody can cancel a thread the core does not know.
        rc = wait(object, timeoutMs);
    } else {
        switch (waitSliced(wait, object, timeoutMs, self)) {
        case WAIT_DONE:
            rc = 0;
            break;
        case WAIT_TIMED_OUT:
            fail(kVexThreadErrTimeout, kVexThreadErrTimeoutPriority);
            rc = 1;
            break;
        case WAIT_FAILED:
            if (failCode != kNoErrorCode) fail(failCode, kVexThreadErrWaitFailedPriority);
            rc = 1;
            break;
        case WAIT_CANCELLED:
            cancellationPoint();
            rc = 1;
            break;
        }
    }
    vexThreadSetResumed();
    return rc;
}

void closeLock(_vexThreadLock *l) { vexThreadLockDestroy_platform(l->mutex); }
void closeSem(_vexThreadSem *s) { vexThreadSemDestroy_platform(s->sem); }

}  // namespace

extern "C" {

VEX_PCS int32_t vexThreadLockCreate(void) {
    vexThreadMutex_platform *mutex = vexThreadLockCreate_platform();
    if (mutex == nullptr) return 0;
    int32_t handle = 0;
    _vexThreadLock *l = vexHandleAllocate(&vexThreadGlobals.locks, &handle);
    if (l == nullptr) {
        vexThreadLockDestroy_platform(mutex);
        return 0;
    }
    l->mutex = mutex;
    l->owner = nullptr;
    return handle;
}

VEX_PCS vexResult vexThreadLockDestroy(int32_t handle) {
    _vexThreadLock *l = lockOf(handle);
    if (l == nullptr) return 1;
    closeLock(l);
    vexHandleFree(&vexThreadGlobals.locks, l);
    return 0;
}

VEX_PCS vexResult vexThreadLockAcquire(int32_t handle, int32_t timeoutMs) {
    _vexThreadLock *l = lockOf(handle);
    if (l == nullptr) return 1;
    _vexThread *self = vexThreadGetCurrent_internal();
    // The mutex is not recursive: a second acquire would wait for ever.
    if (self != nullptr && ownerOf(l).load(std::memory_order_relaxed) == self) {
        fail(kErrNotOwner, kErrNotOwnerPriority);
        return 1;
    }
    const int32_t rc = blockingWait(mutexWait, l->mutex, timeoutMs, kNoErrorCode, self);
    if (rc == 0) ownerOf(l).store(self, std::memory_order_relaxed);
    return rc;
}

VEX_PCS vexResult vexThreadLockRelease(int32_t handle) {
    _vexThreadLock *l = lockOf(handle);
    if (l == nullptr) return 1;
    _vexThread *self = vexThreadGetCurrent_internal();
    _vexThread *owner = ownerOf(l).load(std::memory_order_relaxed);
    if (owner == nullptr || owner != self) {
        fail(kErrNotOwner, kErrNotOwnerPriority);
        return 1;
    }
    ownerOf(l).store(nullptr, std::memory_order_relaxed);
    const int32_t rc = vexThreadLockRelease_platform(l->mutex);
    if (rc != 0) ownerOf(l).store(owner, std::memory_order_relaxed);
    return rc;
}

VEX_PCS int32_t vexThreadSemCreate(int32_t initialCount) {
    vexThreadSem_platform *sem = vexThreadSemCreate_platform(initialCount);
    if (sem == nullptr) return 0;
    int32_t handle = 0;
    _vexThreadSem *s = vexHandleAllocate(&vexThreadGlobals.sems, &handle);
    if (s == nullptr) {
        vexThreadSemDestroy_platform(sem);
        return 0;
    }
    s->sem = sem;
    return handle;
}

VEX_PCS vexResult vexThreadSemDestroy(int32_t handle) {
    _vexThreadSem *s = semOf(handle);
    if (s == nullptr) return 1;
    closeSem(s);
    vexHandleFree(&vexThreadGlobals.sems, s);
    return 0;
}

VEX_PCS vexResult vexThreadSemWait(int32_t handle, int32_t timeoutMs) {
    _vexThreadSem *s = semOf(handle);
    if (s == nullptr) return 1;
    return blockingWait(semaphoreWait, s->sem, timeoutMs, kVexThreadErrWaitFailed, vexThreadGetCurrent_internal());
}

VEX_PCS vexResult vexThreadSemPost(int32_t handle) {
    _vexThreadSem *s = semOf(handle);
    if (s == nullptr) return 1;
    return vexThreadSemPost_platform(s->sem);
}

VEX_PCS vexResult vexThreadSemGetValue(int32_t handle, int32_t *countOut) {
    _vexThreadSem *s = semOf(handle);
    if (s == nullptr) return 1;
    if (countOut == nullptr) {
        fail(kErrInvalid, kErrArgumentPriority);
        return 1;
    }
    return vexThreadSemGetValue_platform(s->sem, countOut);
}

}  // extern "C"
