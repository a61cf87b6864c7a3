// The thread core: every thread that may run application code (the main
// application thread the loader runs the entry on, and the threads the
// application creates), their per-thread records, locks and semaphores the
// application holds as handles, joining and cancelling, suspending all
// threads while the application is paused, and the end of the application.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <mutex>

#include "base/thread_record.h"
#include "exec/handles.h"
#include "exec/thread_platform.h"
#include "vex/types.h"

// What a thread's end calls once; application code (may be null).
typedef void(VEX_PCS *vexThreadExitHandler)(void);
typedef int32_t(VEX_PCS *vexThreadEntryFunc)(void *arg);

struct _vexThread {
    vexThreadId_platform platformThread;
    uint8_t detached;
    uint8_t cancelPending;
    uint8_t exiting;
    uint8_t finished;
    uint8_t suspended;  // blocked in the runtime, or stopped by a suspend-all
    uint8_t joining;    // a join of this thread is under way
    int32_t result;
    vexThreadExitHandler exitHandler;
    void *tlsBlock;
};

// A thread's TLS block: from OS memory, under the thread core's key and in
// t_vexThreadRecords.tlsBlock, made when the thread registers and freed with
// its record.
// Its first three members lie as in vexThreadRecords: the suspension finds
// another thread's device record through the block at that place.
struct vexStackSwitchTLS;
struct vexThreadTLSBlock {
    vexStackSwitchTLS *stackSwitch;
    vexDeviceTLSRecord *device;
    _vexThread *thread;  // null for a thread the table does not know
    // Where a created thread's end comes back to: saved by vexAppThreadEntry
    // before the application's entry runs, so a thread that ends from inside
    // image code never unwinds through frames without unwind tables.
    sigjmp_buf exitJump;
    uint8_t exitArmed;
    int32_t exitValue;
};

struct _vexThreadLock {
    vexThreadMutex_platform *mutex;
    _vexThread *owner;
};

struct _vexThreadSem {
    vexThreadSem_platform *sem;
};

constexpr int32_t kVexThreadHandleBase = 4000;
constexpr int32_t kVexLockHandleBase = 5000;
constexpr int32_t kVexSemHandleBase = 6000;

struct vexThreadGlobalsRecord {
    vexHandleAllocator<_vexThread, kVexThreadHandleBase> threads;
    vexHandleAllocator<_vexThreadLock, kVexLockHandleBase> locks;
    vexHandleAllocator<_vexThreadSem, kVexSemHandleBase> sems;
    int32_t suspendCount;  // outstanding suspend-all requests (read without a lock)
    uint8_t cancelOthersAtEnd;
    vexThreadMutex_platform *threadListLock;
    vexThreadSem_platform *suspendedSem;
    vexThreadSem_platform *resumeSem;
    vexThreadId_platform mainAppThread;
    vexThreadSem_platform *finishedSem;
    int32_t threadCount;
    uint32_t tlsKey;
    uint32_t callbackSerial;
};
extern vexThreadGlobalsRecord vexThreadGlobals;
// Held while the record and its primitives are made or given back, and by
// what the OS thread does to the application's threads (resuming them,
// waking their yields): the OS thread runs on while one image is torn down
// and the next set up.
extern std::mutex g_vexThreadCoreLife;

// Remembers the calling thread as the OS thread (the process's first).
void vexThreadSetOSThread();
bool vexThreadIsOSThread();

// Start-up and shut-down (module table).
int32_t vexThreadCoreInit();
void vexThreadCoreTerminate();
// The calling thread's TLS block and per-thread records; 0, or 1.
int32_t vexThreadRegister();
_vexThread *vexThreadGetCurrent_internal();
vexThreadTLSBlock *vexThreadGetTLSGlobals();
vexThreadId_platform vexThreadGetMainAppThread();
bool vexThreadIsAppMultiThreaded();

// The end of the application: called by the loader with the lock held after
// the entry point has returned; waits for or cancels the other threads.
void vexThreadMainAppThreadDone();
// vexThreadExit that first cancels every other thread when cancelOthers is
// set (the device module's exit). Does not return.
[[noreturn]] void vexThreadExit_internal(bool cancelOthers, int32_t value);
// Ends the calling thread as vexThreadExit_internal does, but returns (with
// the global lock taken back) on a thread that has nothing to leave: the
// application thread while no image runs, or a thread the core does not know.
void vexThreadLeave(bool cancelOthers, int32_t value);
// Cancels every thread but the caller; joinable ones are detached first,
// finished ones reclaimed. With the lock held.
void vexThreadCancelAll();
// The platform thread's start function; the start block is freed by it.
void *vexAppThreadEntry(void *startBlock);
// The thread's last steps: exit handler, result, per-thread data released.
void vexAppThreadFinished(int32_t result, bool lockHeld);
// Ends the calling thread's per-thread data of the modules still up (memory,
// then the stack-switch record and fibre block), then its device record.
void vexThreadTermPerThread();
// Frees a record: its TLS block, the caller's TLS slot if it is the
// caller's own, its table slot (under the thread list lock).
void vexThreadDestroyRecord(_vexThread *thread);
// The platform join the core uses (tests count the joins through it).
extern int32_t (*g_ThreadJoinPlatform)(vexThreadId_platform thread);

// At a locked runtime call: a thread with a cancellation pending that is not
// yet exiting marks itself exiting and ends there with 0.
void vexThreadCheckCancel();
// The exit handler, once (lockHeld: the caller holds the lock; asCallback:
// invoked as an application callback).
void vexAppThreadCleanup(bool lockHeld, bool asCallback);

// Called, when set, at a lock or semaphore wait's cancellation point, with
// the global lock held, just before vexThreadCheckCancel (tests watch it).
extern void (*g_vexThreadCancelPointSeam)();

// Suspension (the device module's pause). Suspending the others gives
// false when its time ran out with some still running.
bool vexThreadSuspendAllOthers(int32_t timeoutMs);
void vexThreadResumeAll();
void vexThreadSetSuspended();
void vexThreadSetResumed();
void vexThreadSuspend(bool releaseLock);
void vexThreadCheckSuspend(bool releaseLock);
void vexThreadRemoveResumeSignal();
int32_t vexThreadGetRemainingPauseThreads();
// Wakes yielding threads: target a thread record, or -1 (all), or null.
void vexThreadNotifyEvent(_vexThread *target);

// TLS keys for other modules (0: none).
uint32_t vexThreadTLSCreate();
void *vexThreadTLSGet(uint32_t key);
int32_t vexThreadTLSSet(uint32_t key, void *value);
void vexThreadTLSDestroy(uint32_t key);

// The thread extension's table: registered as "vexThread".
void vexThreadRegisterExt();
int32_t vexThreadInit();
void vexThreadTerminate();

// The functions the thread extension publishes (application calls).
extern "C" {
VEX_PCS const char *vexThreadGetErrorString(void);
VEX_PCS int32_t vexThreadGetError(void);
VEX_PCS int32_t vexThreadCount(void);
VEX_PCS int32_t vexThreadCreate(vexThreadEntryFunc entry, void *arg, vexThreadExitHandler exitHandler,
                                uint32_t stackSize, void *stackBuffer);
VEX_PCS int32_t vexThreadGetCurrent(void);
VEX_PCS void vexThreadExit(int32_t value);
VEX_PCS vexResult vexThreadDetach(int32_t handle);
VEX_PCS vexResult vexThreadJoin(int32_t handle, int32_t *resultOut);
VEX_PCS vexResult vexThreadCancel(int32_t handle);
VEX_PCS int32_t vexThreadLockCreate(void);
VEX_PCS vexResult vexThreadLockDestroy(int32_t handle);
VEX_PCS vexResult vexThreadLockAcquire(int32_t handle, int32_t timeoutMs);
VEX_PCS vexResult vexThreadLockRelease(int32_t handle);
VEX_PCS int32_t vexThreadSemCreate(int32_t initialCount);
VEX_PCS vexResult vexThreadSemDestroy(int32_t handle);
VEX_PCS vexResult vexThreadSemWait(int32_t handle, int32_t timeoutMs);
VEX_PCS vexResult vexThreadSemPost(int32_t handle);
VEX_PCS vexResult vexThreadSemGetValue(int32_t handle, int32_t *countOut);
VEX_PCS vexResult vexThreadEnqueueCallback(int32_t handle, vexCallback fn, void *userData);
}
