// Running one function call on the OS thread, for platform services that may
// only be used there.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "exec/thread_platform.h"

// Every request is called with twelve argument words; the function reads the
// ones it declares.
typedef uint32_t (*vexRunOnOSFunc)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                   uint32_t, uint32_t, uint32_t, uint32_t);

int32_t vexThreadRunOnOSInit();
void vexThreadRunOnOSTerminate();

uint32_t vexThreadRunOnOS(vexRunOnOSFunc fn, int32_t argCount, ...);
uint32_t vexThreadRunOnOSAsync(vexRunOnOSFunc fn, int32_t argCount, ...);
uint32_t vexThreadRunOnOSVA(vexRunOnOSFunc fn, bool async, int32_t argCount, va_list args);

// On the OS thread: runs the pending request, 1 if there was one.
int32_t vexThreadRunOnOSTick();
// On the OS thread: waits for sem (timeoutMs -1: no limit) while serving
// requests. 0 when sem was posted, 1 at the time-out.
int32_t vexThreadRunOnOSWait(vexThreadSem_platform *sem, int32_t timeoutMs);

// On the OS thread, while it runs a request: the thread record of the
// application thread that made it; null at any other time or place.
struct _vexThread;
_vexThread *vexThreadRunOnOSCaller();

// Wakes the OS thread's event loop.
void vexThreadRunOnOSSignal_platform();

// A seam for tests, null otherwise: called on a requesting thread with the
// wake semaphore it has just read (null when the OS thread is not waiting),
// before it posts it. A test can hold the requester there.
extern void (*g_RunOnOSWakeSeam)(vexThreadSem_platform *wake);
