// The global lock: the one lock that keeps the runtime's own code
// single-threaded. A thread holds it while it runs runtime code for the
// application and gives it up while application code runs. Two kinds sit
// behind the same two calls: a fast lock (one word exchanged atomically, a
// counting semaphore to sleep on) and a platform mutex. Configuration picks
// the kind, or switches the lock off, before an image's code runs.
#pragma once

#include <cstdint>

#include "exec/thread_platform.h"

// The fast lock's word: 0 free, 1 held with nobody asleep on it, 2 held
// with sleepers possible. The inline-lock thunks exchange it directly.
extern "C" volatile uint32_t g_GlobalLock;

struct vexGlobalLockState {
    vexThreadMutex_platform *mutex;  // the platform kind; null: no lock exists
    vexThreadSem_platform *wake;     // contended threads of the fast kind sleep here
    uint8_t disabled;                // taking and releasing do nothing
    uint8_t fast;                    // the fast kind is chosen
};
extern vexGlobalLockState g_GlobalLockState;

void vexGlobalLockCreate();
void vexGlobalLockDestroy();
// Not recursive. A release uses the kind its acquire used, whatever the
// settings say by then.
void vexGlobalLock();
void vexGlobalUnlock();
// Whether the calling thread holds the lock (tests and assertions).
bool vexGlobalLockHeldByCaller();

// The fast kind's routines, also entered from the inline-lock thunks; ARM
// assembly on ARM, plain atomics elsewhere. _contended keeps r0-r3, _wake
// keeps r0-r1.
extern "C" void vexGlobalLock_asm();
extern "C" void vexGlobalLock_asm_contended();
extern "C" void vexGlobalUnlock_asm();
extern "C" void vexGlobalLock_asm_wake();
extern "C" void vexGlobalLock_sleep();
extern "C" void vexGlobalLock_wake();
