// A thread core just big enough for tests of its parts: the list lock and
// the two semaphores of the suspension, the global lock, the thread
// extension's error slot, and a record in the thread table for each thread a
// test registers. The core's own start-up makes the same things.
#pragma once

#include <atomic>
#include <cstring>
#include <thread>

#include "base/error_slots.h"
#include "base/thread_record.h"
#include "device/device.h"
#include "exec/global_lock.h"
#include "exec/thread.h"

namespace vex_test_thread {

// The registry keeps one slot per extension; tests read each thread's own.
inline thread_local std::atomic<int32_t> t_code{0};
inline thread_local std::atomic<int32_t> t_priority{0};

inline bool findSlot(uint32_t hash, std::atomic<int32_t> **code, std::atomic<int32_t> **priority) {
    if (hash != kVexThreadExtHash) return false;
    *code = &t_code;
    *priority = &t_priority;
    return true;
}

}  // namespace vex_test_thread

struct vexTestThreadError {
    int32_t code;
    int32_t priority;
};

// The calling thread's thread-extension error, cleared.
inline vexTestThreadError vexTestTakeThreadError() {
    return {vex_test_thread::t_code.exchange(0), vex_test_thread::t_priority.exchange(0)};
}

inline void vexTestThreadCoreUp() {
    std::memset(static_cast<void *>(&vexThreadGlobals), 0, sizeof vexThreadGlobals);
    vexThreadGlobals.threadListLock = vexThreadLockCreate_platform();
    vexThreadGlobals.suspendedSem = vexThreadSemCreate_platform(0);
    vexThreadGlobals.resumeSem = vexThreadSemCreate_platform(0);
    vexGlobalLockCreate();
    vexErrorSetExtensionSlotFinder(vex_test_thread::findSlot);
}

inline void vexTestThreadCoreDown() {
    vexThreadGlobalsRecord &g = vexThreadGlobals;
    vexHandleCloseAll(&g.locks, [](_vexThreadLock *l) { vexThreadLockDestroy_platform(l->mutex); });
    vexHandleCloseAll(&g.sems, [](_vexThreadSem *s) { vexThreadSemDestroy_platform(s->sem); });
    vexHandleCloseAll(&g.threads, nullptr);
    vexThreadLockDestroy_platform(g.threadListLock);
    vexThreadSemDestroy_platform(g.suspendedSem);
    vexThreadSemDestroy_platform(g.resumeSem);
    vexGlobalLockDestroy();
    vexErrorSetExtensionSlotFinder(nullptr);
    std::memset(static_cast<void *>(&g), 0, sizeof g);
}

// Gives the calling thread a device record (errors recorded) and a record in
// the thread table whose TLS block is the thread's own record pointers.
inline _vexThread *vexTestRegisterThread() {
    if (vexDeviceInitTLS() != 0) return nullptr;
    vexErrorEnable();
    vexThreadGlobalsRecord &g = vexThreadGlobals;
    vexThreadLockAcquire_platform(g.threadListLock, kVexWaitForever);
    _vexThread *t = vexHandleAllocate(&g.threads, nullptr);
    if (t != nullptr) {
        t->platformThread = vexThreadGetCurrent_platform();
        t->tlsBlock = &t_vexThreadRecords;
    }
    vexThreadLockRelease_platform(g.threadListLock);
    t_vexThreadRecords.thread = t;
    return t;
}

// Before the thread ends: its TLS block goes with it.
inline void vexTestUnregisterThread() {
    vexThreadGlobalsRecord &g = vexThreadGlobals;
    if (_vexThread *t = t_vexThreadRecords.thread) {
        vexThreadLockAcquire_platform(g.threadListLock, kVexWaitForever);
        vexHandleFree(&g.threads, t);
        vexThreadLockRelease_platform(g.threadListLock);
    }
    t_vexThreadRecords.thread = nullptr;
    vexDeviceTermTLS();
}

// What vexThreadCancel leaves on the target, for tests of the waits: the
// flag, set under the global lock (the caller's, if it holds it).
inline void vexTestRequestCancel(_vexThread *t) {
    const bool held = vexGlobalLockHeldByCaller();
    if (!held) vexGlobalLock();
    std::atomic_ref<uint8_t>(t->cancelPending).store(1, std::memory_order_relaxed);
    if (!held) vexGlobalUnlock();
}

inline bool vexTestIsSuspended(_vexThread *t) { return std::atomic_ref<uint8_t>(t->suspended).load() != 0; }

// A registered thread running body; `record` is its record once it runs.
struct vexTestWorker {
    std::atomic<_vexThread *> record{nullptr};
    std::atomic<bool> returned{false};
    std::thread thread;
    template <typename F>
    void start(F body) {
        thread = std::thread([this, body] {
            record = vexTestRegisterThread();
            body();
            returned = true;
            vexTestUnregisterThread();
        });
    }
    bool suspended() const { return record.load() != nullptr && vexTestIsSuspended(record.load()); }
    void join() {
        if (thread.joinable()) thread.join();
    }
};
