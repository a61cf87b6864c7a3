// The thread core's own life: its record and primitives, the application
// thread's slot, the global lock, and the registration that ties a thread to
// its per-thread records. The OS thread is remembered here too.
#include <atomic>
#include <cstring>

#include "base/modules_state.h"
#include "device/device.h"
#include "exec/fibre.h"
#include "exec/global_lock.h"
#include "exec/stack_switch.h"
#include "exec/thread.h"
#include "exec/timer.h"
#include "loader/globals.h"
#include "memory/memory.h"

#include <cstddef>

static_assert(offsetof(vexThreadTLSBlock, stackSwitch) == offsetof(vexThreadRecords, stackSwitch) &&
              offsetof(vexThreadTLSBlock, device) == offsetof(vexThreadRecords, device) &&
              offsetof(vexThreadTLSBlock, thread) == offsetof(vexThreadRecords, thread));

namespace {
vexThreadId_platform g_OSThread;
bool g_OSThreadKnown;

// The record whose platform thread is id, or null. With the thread list lock
// held (or before any other thread exists).
_vexThread *findRecord(vexThreadId_platform id) {
    struct Search {
        vexThreadId_platform id;
        _vexThread *found;
    } search{id, nullptr};
    vexHandleEnumerate(
        &vexThreadGlobals.threads,
        [](_vexThread *t, void *arg) {
            auto *s = static_cast<Search *>(arg);
            if (!t->platformThread || !vexThreadEqual_platform(t->platformThread, s->id)) return false;
            s->found = t;
            return true;
        },
        &search);
    return search.found;
}

// Whatever start-up made, given back in reverse; also the end of shut-down.
void releasePrimitives() {
    vexThreadGlobalsRecord &g = vexThreadGlobals;
    vexThreadSemDestroy_platform(g.finishedSem);
    vexThreadSemDestroy_platform(g.suspendedSem);
    vexThreadSemDestroy_platform(g.resumeSem);
    vexThreadLockDestroy_platform(g.threadListLock);
    if (g.tlsKey) vexThreadTLSDestroy_platform(g.tlsKey);
    g.finishedSem = g.suspendedSem = g.resumeSem = nullptr;
    g.threadListLock = nullptr;
    g.tlsKey = 0;
}

}  // namespace

void vexThreadSetOSThread() {
    g_OSThread = vexThreadGetCurrent_platform();
    g_OSThreadKnown = true;
}

bool vexThreadIsOSThread() { return g_OSThreadKnown && vexThreadEqual_platform(g_OSThread, vexThreadGetCurrent_platform()); }

vexThreadGlobalsRecord vexThreadGlobals;
std::mutex g_vexThreadCoreLife;

int32_t vexThreadCoreInit() {
    std::unique_lock<std::mutex> life(g_vexThreadCoreLife);
    vexInitGlobals(VEX_GLOBALS_THREAD_CORE, &vexThreadGlobals, sizeof vexThreadGlobals);
    vexThreadGlobalsRecord &g = vexThreadGlobals;
    g.threadCount = 1;
    g.cancelOthersAtEnd = 1;
    // A fresh record is the only thing that switches the lock back on; the
    // settings of the next image decide again.
    g_GlobalLockState.disabled = 0;
    g.threadListLock = vexThreadLockCreate_platform();
    if (vexThreadInit_platform() != 0) {
        releasePrimitives();
        return 1;
    }
    g.finishedSem = vexThreadSemCreate_platform(0);
    g.suspendedSem = vexThreadSemCreate_platform(0);
    g.resumeSem = vexThreadSemCreate_platform(0);
    g.tlsKey = vexThreadTLSCreate_platform();
    if (!g.threadListLock || !g.finishedSem || !g.suspendedSem || !g.resumeSem || g.tlsKey == 0) {
        releasePrimitives();
        return 1;
    }

    // The calling thread is the application thread: nobody joins it.
    _vexThread *self = vexHandleAllocate(&g.threads, static_cast<int32_t *>(nullptr));
    if (!self) {
        releasePrimitives();
        return 1;
    }
    self->detached = 1;
    self->platformThread = vexThreadGetCurrent_platform();
    g.mainAppThread = self->platformThread;
    if (vexThreadRegister() != 0) {
        vexThreadTermPerThread();
        vexThreadDestroyRecord(self);
        releasePrimitives();
        return 1;
    }
    life.unlock();
    vexGlobalLockCreate();
    vexGlobalLock();
    return 0;
}

void vexThreadCoreTerminate() {
    vexThreadGlobalsRecord &g = vexThreadGlobals;
    if (g.mainAppThread) {
        if (_vexThread *main = findRecord(g.mainAppThread)) {
            if (main == vexThreadGetCurrent_internal()) vexAppThreadFinished(0, true);
            vexThreadDestroyRecord(main);
        }
    }
    // Threads still in the table have been left by everyone. The finished
    // ones are reclaimed; a thread still running at shut-down keeps running
    // on its own and finds its records gone, which no orderly end allows.
    std::lock_guard<std::mutex> life(g_vexThreadCoreLife);
    vexHandleCloseAll(&g.threads, [](_vexThread *t) {
        if (t->finished && t->platformThread) g_ThreadJoinPlatform(t->platformThread);
        vexFreeOS(t->tlsBlock);
    });
    vexHandleCloseAll(&g.locks, [](_vexThreadLock *l) { vexThreadLockDestroy_platform(l->mutex); });
    vexHandleCloseAll(&g.sems, [](_vexThreadSem *s) { vexThreadSemDestroy_platform(s->sem); });
    vexGlobalLockDestroy();
    releasePrimitives();
    t_vexThreadRecords.thread = nullptr;
    t_vexThreadRecords.tlsBlock = nullptr;
    vexFreeGlobals(VEX_GLOBALS_THREAD_CORE, &vexThreadGlobals, sizeof vexThreadGlobals);
}

int32_t vexThreadRegister() {
    vexThreadGlobalsRecord &g = vexThreadGlobals;
    auto *block = static_cast<vexThreadTLSBlock *>(vexMallocOS(sizeof(vexThreadTLSBlock), 0));
    if (block) {
        std::memset(static_cast<void *>(block), 0, sizeof *block);
        vexThreadTLSSet_platform(g.tlsKey, block);
    }
    t_vexThreadRecords.tlsBlock = block;

    vexThreadLockAcquire_platform(g.threadListLock, kVexWaitForever);
    if (_vexThread *self = findRecord(vexThreadGetCurrent_platform())) {
        self->tlsBlock = block;
        t_vexThreadRecords.thread = self;
        if (block) {
            block->thread = self;
            block->device = vexDeviceGetTLS();
        }
    }
    vexThreadLockRelease_platform(g.threadListLock);

    bool failed = block == nullptr;
    // Fibres and the stack-switch record belong to the fibre module; a
    // thread registering while it is down runs without them.
    if (vexDeviceIsInitialised(VEX_BIT_FIBRE)) {
        failed |= vexFibreInitTLS() != 0;
        failed |= vexStackSwitchInitTLS() != 0;
    }
    failed |= vexDeviceInitTLS() != 0;
    if (block) {
        // Other threads look at the device record through the block.
        vexThreadLockAcquire_platform(g.threadListLock, kVexWaitForever);
        block->device = vexDeviceGetTLS();
        block->stackSwitch = vexStackSwitchGetTLS();
        vexThreadLockRelease_platform(g.threadListLock);
    }
    // Then the per-thread data of the modules that are up: the timer's and
    // the memory module's here, GL's with that module.
    if (vexDeviceIsInitialised(VEX_BIT_TIMER)) failed |= vexTimerInitTLS() != 0;
    if (vexDeviceIsInitialised(VEX_BIT_MEMORY)) vexMemoryInitTLS();
    return failed ? 1 : 0;
}

void vexThreadTermPerThread() {
    // Only modules still up are asked: a module that has ended may have
    // given its key to someone else by now.
    if (vexDeviceIsInitialised(VEX_BIT_MEMORY)) vexMemoryTermTLS();
    // Pending timers of the thread go with its list.
    if (vexDeviceIsInitialised(VEX_BIT_TIMER)) vexTimerTermTLS();
    if (vexDeviceIsInitialised(VEX_BIT_FIBRE)) {
        vexStackSwitchTermTLS();
        vexFibreTermTLS();
    }
    // The device record is the thread's own, made at registration whatever
    // the device module's state.
    vexDeviceTermTLS();
    if (vexThreadTLSBlock *block = vexThreadGetTLSGlobals()) {
        block->device = nullptr;
        block->stackSwitch = nullptr;
    }
}

void vexThreadDestroyRecord(_vexThread *thread) {
    vexThreadGlobalsRecord &g = vexThreadGlobals;
    vexThreadLockAcquire_platform(g.threadListLock, kVexWaitForever);
    void *block = thread->tlsBlock;
    if (block && block == t_vexThreadRecords.tlsBlock) {
        vexThreadTLSSet_platform(g.tlsKey, nullptr);
        t_vexThreadRecords.tlsBlock = nullptr;
    }
    if (thread == t_vexThreadRecords.thread) t_vexThreadRecords.thread = nullptr;
    vexFreeOS(block);
    vexHandleFree(&g.threads, thread);
    vexThreadLockRelease_platform(g.threadListLock);
}

_vexThread *vexThreadGetCurrent_internal() { return t_vexThreadRecords.thread; }
vexThreadTLSBlock *vexThreadGetTLSGlobals() { return static_cast<vexThreadTLSBlock *>(t_vexThreadRecords.tlsBlock); }
vexThreadId_platform vexThreadGetMainAppThread() { return vexThreadGlobals.mainAppThread; }
bool vexThreadIsAppMultiThreaded() {
    return std::atomic_ref<int32_t>(vexThreadGlobals.threadCount).load(std::memory_order_relaxed) > 1;
}

uint32_t vexThreadTLSCreate() { return vexThreadTLSCreate_platform(); }
void *vexThreadTLSGet(uint32_t key) { return vexThreadTLSGet_platform(key); }
int32_t vexThreadTLSSet(uint32_t key, void *value) { return vexThreadTLSSet_platform(key, value); }
void vexThreadTLSDestroy(uint32_t key) { vexThreadTLSDestroy_platform(key); }
