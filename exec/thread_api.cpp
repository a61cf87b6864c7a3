// Application threads: creation, the thread's own start and end, join,
// detach, cancellation, exit and the end of the application.
//
// A join under way owns its thread: it marks the record `joining` before it
// gives up the global lock, and nothing else detaches, joins or reclaims
// that record until the join has taken the lock back. So the end of main,
// running meanwhile, can neither join the platform thread a second time nor
// free the record under the joiner.
#include <atomic>
#include <csetjmp>
#include <cstdlib>

#include "base/error_slots.h"
#include "base/modules_state.h"
#include "config/config.h"
#include "device/device.h"
#include "exec/callbacks.h"
#include "exec/fibre.h"
#include "exec/global_lock.h"
#include "exec/stack_switch.h"
#include "exec/thread.h"
#include "loader/exec.h"
#include "memory/memory.h"

int32_t (*g_ThreadJoinPlatform)(vexThreadId_platform thread) = vexThreadJoin_platform;

namespace {

// What the creator hands the new platform thread; freed by the thread.
struct StartBlock {
    _vexThread *thread;
    vexThreadEntryFunc entry;
    void *arg;
    uint32_t stackSize;
    void *stackBuffer;
    uint8_t stackSwitch;  // decided once, at creation
};

constexpr int32_t kErrInvalid = VEX_ERR_ARGUMENT;
constexpr int32_t kErrAlreadyCancelled = 3;
constexpr int32_t kErrNotAvailable = VEX_ERR_NOT_AVAILABLE;
constexpr int32_t kPriorityState = 1;   // the thread's state forbids the operation
constexpr int32_t kPriorityHandle = 2;  // no such handle

void threadError(int32_t code, int32_t priority) { vexErrorSet_internal(kVexThreadExtHash, code, priority); }

// Changed under the global lock; vexThreadCount reads it without.
std::atomic_ref<int32_t> threadCount() { return std::atomic_ref<int32_t>(vexThreadGlobals.threadCount); }

bool coreUp() { return vexThreadGlobals.threadListLock != nullptr; }

_vexThread *lookup(int32_t handle) {
    if (!coreUp()) return nullptr;
    return vexHandleGet(&vexThreadGlobals.threads, handle);
}

// The first record other than the caller's that pred accepts, or null.
_vexThread *firstOther(bool (*pred)(const _vexThread *t)) {
    struct Search {
        bool (*pred)(const _vexThread *);
        const _vexThread *self;
        _vexThread *found;
    } s{pred, vexThreadGetCurrent_internal(), nullptr};
    vexHandleEnumerate(
        &vexThreadGlobals.threads,
        [](_vexThread *t, void *arg) {
            auto *s = static_cast<Search *>(arg);
            if (t == s->self || !s->pred(t)) return false;
            s->found = t;
            return true;
        },
        &s);
    return s.found;
}

int32_t countOthers(bool (*pred)(const _vexThread *t)) {
    struct Count {
        bool (*pred)(const _vexThread *);
        const _vexThread *self;
        int32_t n;
    } c{pred, vexThreadGetCurrent_internal(), 0};
    vexHandleEnumerate(
        &vexThreadGlobals.threads,
        [](_vexThread *t, void *arg) {
            auto *c = static_cast<Count *>(arg);
            if (t != c->self && c->pred(t)) ++c->n;
            return false;
        },
        &c);
    return c.n;
}

// A thread that still holds up the end: running, or finished and waiting
// for a join.
bool counted(const _vexThread *t) { return !t->finished || !t->detached; }
bool running(const _vexThread *t) { return !t->finished; }
bool zombie(const _vexThread *t) { return t->finished && t->detached && !t->joining; }
bool unjoinedFinished(const _vexThread *t) { return t->finished && !t->detached && !t->joining; }

// Blocking waits give the lock up and count as suspended, so a suspend-all
// completes over them; on the way back they stay stopped while one is out.
void enterBlockingWait() {
    vexGlobalUnlock();
    vexThreadSetSuspended();
}

void leaveBlockingWait() {
    vexThreadSetResumed();
    vexGlobalLock();
}

// Joins the platform thread and frees the record (join without its checks).
// With the lock held; gives it up while waiting.
int32_t joinRecord(_vexThread *t, int32_t *resultOut, bool report) {
    t->joining = 1;
    const vexThreadId_platform id = t->platformThread;
    enterBlockingWait();
    const int32_t rc = g_ThreadJoinPlatform(id);
    leaveBlockingWait();
    t->joining = 0;
    if (rc != 0) {
        if (report) threadError(kVexThreadErrWaitFailed, kPriorityState);
        return 1;
    }
    if (resultOut) *resultOut = t->result;
    // A joinable thread counts until it is joined; a detached one stopped
    // counting when it finished.
    if (!t->detached) threadCount().fetch_sub(1);
    vexThreadDestroyRecord(t);
    return 0;
}

// Finished detached threads nobody will join.
void reclaimZombies() {
    while (_vexThread *z = firstOther(zombie)) {
        if (joinRecord(z, nullptr, false) != 0) return;
    }
}

void cancelOne(_vexThread *t) {
    // Waits and yields look at it without the lock.
    std::atomic_ref<uint8_t>(t->cancelPending).store(1, std::memory_order_relaxed);
    vexDeviceNotifyEvent(t);
}

uint32_t defaultStackSize() {
    int32_t size = vexConfigGet("SysStackSize", static_cast<int32_t>(kVexGameStackDefault));
    if (size <= 0) return kVexGameStackDefault;
    // A setting outside what a stack may be is brought inside it.
    uint32_t s = static_cast<uint32_t>(size);
    if (s < kVexGameStackMin) s = kVexGameStackMin;
    if (s > kVexGameStackMax) s = kVexGameStackMax;
    return (s + 4095u) & ~4095u;
}

bool isMainThread(const _vexThread *self) {
    if (!coreUp()) return true;  // without the core there is only the application thread
    const vexThreadId_platform id = self ? self->platformThread : vexThreadGetCurrent_platform();
    return vexThreadGlobals.mainAppThread && vexThreadEqual_platform(id, vexThreadGlobals.mainAppThread);
}

}  // namespace

void *vexAppThreadEntry(void *startBlock) {
    vexGlobalLock();
    const bool registered = vexThreadRegister() == 0;
    vexErrorEnable();
    const StartBlock start = *static_cast<StartBlock *>(startBlock);
    vexFreeOS(startBlock);
    vexGlobalUnlock();

    int32_t result = 0;
    vexThreadTLSBlock *block = vexThreadGetTLSGlobals();
    if (!registered || !block) {
        // Without its records the thread cannot run application code; it
        // finishes at once so that a join still sees it end.
    } else if (sigsetjmp(block->exitJump, 1) != 0) {
        result = block->exitValue;
    } else {
        block->exitArmed = 1;
        if (start.stackSwitch) {
            // A game stack that cannot be had fails the thread: it ends with
            // 0 and its records go as at any other end.
            bool ok = false;
            result = vexStackSwitchThreadNew(start.entry, start.arg, start.stackSize, start.stackBuffer, &ok);
            if (!ok) result = 0;
        } else {
            result = start.entry(start.arg);
        }
    }
    if (block) block->exitArmed = 0;
    vexAppThreadFinished(result, false);
    return nullptr;
}

void vexAppThreadCleanup(bool lockHeld, bool asCallback) {
    _vexThread *self = vexThreadGetCurrent_internal();
    if (!self || !self->exitHandler) return;
    // Cleared first: a handler that ends its thread is not called again.
    vexThreadExitHandler handler = self->exitHandler;
    self->exitHandler = nullptr;
    if (asCallback) {
        if (!lockHeld) vexGlobalLock();
        vexCallbacksInvoke(reinterpret_cast<void *>(handler), 0, 0, 0, 0, 0);
        if (!lockHeld) vexGlobalUnlock();
    } else {
        if (lockHeld) vexGlobalUnlock();
        handler();
        if (lockHeld) vexGlobalLock();
    }
}

void vexAppThreadFinished(int32_t result, bool lockHeld) {
    vexThreadGlobalsRecord &g = vexThreadGlobals;
    vexAppThreadCleanup(lockHeld, true);
    if (!lockHeld) vexGlobalLock();
    _vexThread *self = vexThreadGetCurrent_internal();
    vexDeviceReleaseThread();
    // Under the list lock too: waking yields walks the table with only that.
    vexThreadLockAcquire_platform(g.threadListLock, kVexWaitForever);
    if (self) {
        self->result = result;
        self->finished = 1;
    }
    // Its own registrations and the events still queued for it go with it.
    vexCallbacksUnRegisterThread(self);
    vexThreadTermPerThread();
    vexThreadLockRelease_platform(g.threadListLock);
    if (self && self->detached) threadCount().fetch_sub(1);
    vexThreadSemPost_platform(g.finishedSem);
    vexGlobalUnlock();
    vexThreadSetSuspended();
}

void vexThreadCancelAll() {
    if (!coreUp()) return;
    // A reclaim gives the lock up, so the walk starts again after each.
    for (;;) {
        struct Walk {
            const _vexThread *self;
            _vexThread *reclaim;
        } w{vexThreadGetCurrent_internal(), nullptr};
        vexHandleEnumerate(
            &vexThreadGlobals.threads,
            [](_vexThread *t, void *arg) {
                auto *w = static_cast<Walk *>(arg);
                if (t == w->self) return false;
                // A thread being joined stays the joiner's to reclaim.
                if (!t->detached && !t->joining) {
                    if (t->finished) {
                        w->reclaim = t;
                        return true;
                    }
                    t->detached = 1;
                }
                if (!t->finished && !t->cancelPending) cancelOne(t);
                return false;
            },
            &w);
        if (!w.reclaim || joinRecord(w.reclaim, nullptr, false) != 0) return;
    }
}

void vexThreadMainAppThreadDone() {
    if (!coreUp()) return;
    vexThreadGlobalsRecord &g = vexThreadGlobals;
    if (g.cancelOthersAtEnd) vexThreadCancelAll();
    while (countOthers(counted) > 0) {
        // Posts are made under the lock, so what is counted now is what the
        // semaphore holds; only finishes after this point wake the wait.
        int32_t pending = 0;
        while (vexThreadSemGetValue_platform(g.finishedSem, &pending) == 0 && pending > 0)
            vexThreadSemWait_platform(g.finishedSem, kVexWaitTry);
        if (countOthers(running) == 0 && countOthers(unjoinedFinished) > 0) {
            // Nobody is left to join them.
            vexThreadCancelAll();
            if (countOthers(counted) == 0) break;
        }
        enterBlockingWait();
        vexThreadSemWait_platform(g.finishedSem, kVexWaitForever);
        leaveBlockingWait();
        if (countOthers(running) == 0 && countOthers(counted) > 0) vexThreadCancelAll();
    }
    reclaimZombies();
}

void vexThreadLeave(bool cancelOthers, int32_t value) {
    _vexThread *self = vexThreadGetCurrent_internal();
    const bool main = isMainThread(self);
    // A thread the core does not know (one the runtime did not start) has no
    // end of its own to go to.
    if (!main && !self) return;
    const bool held = vexGlobalLockHeldByCaller();
    if (cancelOthers) vexThreadCancelAll();
    if (main) {
        // Ending main through exit lets the others run to their end; the
        // device module's exit has just cancelled them instead.
        if (!cancelOthers && coreUp()) vexThreadGlobals.cancelOthersAtEnd = 0;
        vexGlobalUnlock();
        vexExecExit();
        // No image to leave.
        if (held) vexGlobalLock();
        return;
    }
    vexGlobalUnlock();
    vexThreadTLSBlock *block = vexThreadGetTLSGlobals();
    if (vexStackSwitchIsEnabled()) {
        // In a game fibre: its end hands value to the thread's start, which
        // finishes the thread on the loader stack.
        vexAppThreadCleanup(false, true);
        vexFibreExit(nullptr, value);
    }
    if (block && block->exitArmed) {
        block->exitValue = value;
        siglongjmp(block->exitJump, 1);
    }
    if (held) vexGlobalLock();
}

[[noreturn]] void vexThreadExit_internal(bool cancelOthers, int32_t value) {
    vexThreadLeave(cancelOthers, value);
    // Only called while the calling thread has somewhere to go.
    std::abort();
}

void vexThreadCheckCancel() {
    _vexThread *self = vexThreadGetCurrent_internal();
    if (!self || !self->cancelPending || self->exiting) return;
    self->exiting = 1;
    vexThreadExit(0);
}

// The extension is there while threads are: the lock on, the core up and
// "DisableThreads" not set.
int32_t vexThreadInit() { return vexThreadsAvailable() ? 0 : 1; }

// The extension keeps nothing of its own; the thread core's shut-down
// releases threads, locks and semaphores.
void vexThreadTerminate() {}

extern "C" {

VEX_PCS const char *vexThreadGetErrorString(void) { return nullptr; }

VEX_PCS int32_t vexThreadGetError(void) { return vexErrorGet(kVexThreadExtHash); }

VEX_PCS int32_t vexThreadCount(void) { return threadCount().load(std::memory_order_relaxed); }

VEX_PCS int32_t vexThreadCreate(vexThreadEntryFunc entry, void *arg, vexThreadExitHandler exitHandler,
                                uint32_t stackSize, void *stackBuffer) {
    vexThreadGlobalsRecord &g = vexThreadGlobals;
    if (!coreUp()) {
        threadError(kErrNotAvailable, kPriorityState);
        return 0;
    }
    const bool stackSwitch = vexStackSwitchIsEnabled();
    // A buffer without its size cannot be bounded; sizes are checked here so
    // that a bad stack fails the creation, not the thread.
    uint32_t size = stackSize;
    bool bad = !entry || (stackBuffer && size == 0);
    if (size == 0) size = defaultStackSize();
    bad = bad || size < kVexGameStackMin || size > kVexGameStackMax;
    // Without stack switching the buffer is the platform thread's stack,
    // used inside its bounds: base aligned up, size rounded down to pages.
    void *platformBuffer = nullptr;
    uint32_t platformSize = size;
    if (!bad && !stackSwitch && stackBuffer) {
        const uintptr_t b = reinterpret_cast<uintptr_t>(stackBuffer);
        const uintptr_t base = (b + 15u) & ~uintptr_t{15};
        platformSize = static_cast<uint32_t>(size - (base - b)) & ~4095u;
        platformBuffer = reinterpret_cast<void *>(base);
        bad = platformSize < kVexGameStackMin;
    }
    if (bad) {
        threadError(kErrInvalid, kPriorityState);
        return 0;
    }

    reclaimZombies();
    auto *start = static_cast<StartBlock *>(vexMallocOS(sizeof(StartBlock), 0));
    if (!start) return 0;
    vexThreadLockAcquire_platform(g.threadListLock, kVexWaitForever);
    threadCount().fetch_add(1);
    int32_t handle = 0;
    _vexThread *t = vexHandleAllocate(&g.threads, &handle);
    if (t) {
        t->exitHandler = exitHandler;
        *start = {t, entry, arg, size, stackBuffer, static_cast<uint8_t>(stackSwitch)};
        // With stack switching the platform's own stack becomes the loader
        // stack and the game stack is made on the thread.
        vexThreadCreateRequest_platform request{vexAppThreadEntry, start, stackSwitch ? 0u : platformSize,
                                                platformBuffer};
        const vexThreadId_platform id = vexThreadCreate_platform(&request);
        if (id) {
            t->platformThread = id;
        } else {
            vexHandleFree(&g.threads, t);
            t = nullptr;
        }
    }
    if (!t) {
        threadCount().fetch_sub(1);
        vexFreeOS(start);
        handle = 0;
    }
    vexThreadLockRelease_platform(g.threadListLock);
    return handle;
}

VEX_PCS int32_t vexThreadGetCurrent(void) {
    const _vexThread *self = vexThreadGetCurrent_internal();
    if (!self) return 0;
    if (!coreUp()) return -1;
    return vexHandleGetIndex(&vexThreadGlobals.threads, self);
}

VEX_PCS void vexThreadExit(int32_t value) { vexThreadLeave(false, value); }

VEX_PCS vexResult vexThreadDetach(int32_t handle) {
    _vexThread *t = lookup(handle);
    if (!t) {
        threadError(kErrInvalid, kPriorityHandle);
        return 1;
    }
    if (t->detached || t->joining) {
        threadError(kErrInvalid, kPriorityState);
        return 1;
    }
    if (t->finished) return joinRecord(t, nullptr, true);
    t->detached = 1;
    return 0;
}

VEX_PCS vexResult vexThreadJoin(int32_t handle, int32_t *resultOut) {
    _vexThread *t = lookup(handle);
    if (!t) {
        threadError(kErrInvalid, kPriorityHandle);
        return 1;
    }
    // Detached, already being joined, or the caller itself: nothing to wait
    // for that this join could own.
    if (t->detached || t->joining || t == vexThreadGetCurrent_internal()) {
        threadError(kErrInvalid, kPriorityState);
        return 1;
    }
    return joinRecord(t, resultOut, true);
}

VEX_PCS vexResult vexThreadCancel(int32_t handle) {
    _vexThread *t = lookup(handle);
    if (!t) {
        threadError(kErrInvalid, kPriorityHandle);
        return 1;
    }
    if (t->cancelPending) {
        threadError(kErrAlreadyCancelled, kPriorityState);
        return 1;
    }
    if (t == vexThreadGetCurrent_internal()) {
        threadError(kErrInvalid, kPriorityState);
        return 1;
    }
    cancelOne(t);
    return 0;
}

VEX_PCS vexResult vexThreadEnqueueCallback(int32_t handle, vexCallback fn, void *userData) {
    _vexThread *t = lookup(handle);
    if (!t) {
        threadError(kErrInvalid, kPriorityHandle);
        return 1;
    }
    // A finished thread yields no more: work posted to it would never run.
    if (!fn || t->finished) {
        threadError(kErrInvalid, kPriorityState);
        return 1;
    }
    // Each post is a registration of its own, removed when it runs.
    const int32_t device = static_cast<int32_t>(kVexThreadExtHash);
    const int32_t id = static_cast<int32_t>(vexThreadGlobals.callbackSerial);
    if (vexCallbacksRegisterThread(device, 0x7FFFFFFF, id, reinterpret_cast<void *>(fn), userData, false, t) != 0)
        return 1;
    vexThreadGlobals.callbackSerial = (vexThreadGlobals.callbackSerial + 1) % 16777216u;
    vexCallbacksEnqueue(device, id, nullptr, 0, nullptr, true, nullptr, nullptr);
    return 0;
}

}  // extern "C"
