/* Threads, locks and semaphores: the "vexThread" extension. An application
   fills this table with vexExtGet("vexThread", &table, sizeof table) and
   calls through it. Handles are positive integers; 0 is no handle.
   Functions returning vexResult give 0 on success and 1 on failure (the
   cause from GetError). Time-outs are in milliseconds: -1 waits for ever,
   0 only tries. */
#ifndef VEX_THREAD_H
#define VEX_THREAD_H

#include "vex/types.h"

#define VEX_THREAD_EXT_NAME "vexThread"

/* A thread's entry: its argument in, its exit code out. */
typedef int32_t (VEX_PCS *vexThreadEntryFunc)(void *arg);
/* Called once when a thread ends, on that thread. */
typedef void (VEX_PCS *vexThreadExitHandler)(void);

/* In table order. */
struct vexThreadFunctions {
    const char *(VEX_PCS *GetErrorString)(void);
    int32_t (VEX_PCS *GetError)(void);
    /* The number of threads running application code. */
    int32_t (VEX_PCS *Count)(void);
    /* A new thread running entry(arg): stackSize bytes of stack (0: the
       default), in stackBuffer when given. Its handle, or 0. */
    int32_t (VEX_PCS *Create)(vexThreadEntryFunc entry, void *arg, vexThreadExitHandler exitHandler,
                              uint32_t stackSize, void *stackBuffer);
    int32_t (VEX_PCS *GetCurrent)(void);
    void (VEX_PCS *Exit)(int32_t value);
    vexResult (VEX_PCS *Detach)(int32_t thread);
    /* Waits for the thread's end; its exit code to resultOut when given. */
    vexResult (VEX_PCS *Join)(int32_t thread, int32_t *resultOut);
    vexResult (VEX_PCS *Cancel)(int32_t thread);
    int32_t (VEX_PCS *LockCreate)(void);
    vexResult (VEX_PCS *LockDestroy)(int32_t lock);
    vexResult (VEX_PCS *LockAcquire)(int32_t lock, int32_t timeoutMs);
    vexResult (VEX_PCS *LockRelease)(int32_t lock);
    int32_t (VEX_PCS *SemCreate)(int32_t initialCount);
    vexResult (VEX_PCS *SemDestroy)(int32_t sem);
    vexResult (VEX_PCS *SemWait)(int32_t sem, int32_t timeoutMs);
    vexResult (VEX_PCS *SemPost)(int32_t sem);
    vexResult (VEX_PCS *SemGetValue)(int32_t sem, int32_t *countOut);
    /* Runs fn(null, userData) once on the thread, at its next yield. */
    vexResult (VEX_PCS *EnqueueCallback)(int32_t thread, vexCallback fn, void *userData);
};

#endif
