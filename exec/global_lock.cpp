// The global lock. The fast kind: take the word with an exchange to 1; a
// thread that finds it held leaves it at 2 before it sleeps, so the holder's
// release (an exchange to 0 that sees 2) posts the semaphore. The semaphore
// counts posts, so a post made before the sleeper waits is not lost. On ARM
// the exchanges are the assembly routines of global_lock_arm.S, which the
// inline-lock thunks also enter; elsewhere plain atomics.
#include "exec/global_lock.h"

#include <atomic>
#include <cstddef>

extern "C" {
volatile uint32_t g_GlobalLock;
// The kind the calling thread took the lock with (0: it does not hold it),
// so that a release undoes exactly what its acquire did even when an image's
// settings changed the kind or switched the lock off meanwhile. The
// inline-lock thunks set and read it through the thread pointer.
thread_local uint8_t t_vexGlobalLockHeld;
}
vexGlobalLockState g_GlobalLockState;

// What the inline-lock thunks read of the record and of the held kind.
enum : uint8_t { kVexHeldNone = 0, kVexHeldFast = 1, kVexHeldMutex = 2 };
#ifdef __arm__
static_assert(offsetof(vexGlobalLockState, mutex) == 0 && offsetof(vexGlobalLockState, disabled) == 8 &&
                  offsetof(vexGlobalLockState, fast) == 9,
              "the inline-lock thunks read the lock record at these offsets");
#endif

namespace {

#ifdef __arm__
void fastAcquire() { vexGlobalLock_asm(); }
void fastRelease() { vexGlobalUnlock_asm(); }
#else
std::atomic_ref<uint32_t> word() { return std::atomic_ref<uint32_t>(const_cast<uint32_t &>(g_GlobalLock)); }

void fastAcquire() {
    if (word().exchange(1, std::memory_order_acquire) == 0) return;
    while (word().exchange(2, std::memory_order_acquire) != 0) vexGlobalLock_sleep();
}

void fastRelease() {
    if (word().exchange(0, std::memory_order_release) == 2) vexGlobalLock_wake();
}
#endif

}  // namespace

#ifndef __arm__
// The same entry points as the ARM build's routines, for code that names them.
extern "C" void vexGlobalLock_asm() { fastAcquire(); }
extern "C" void vexGlobalLock_asm_contended() {
    while (word().exchange(2, std::memory_order_acquire) != 0) vexGlobalLock_sleep();
}
extern "C" void vexGlobalUnlock_asm() { fastRelease(); }
extern "C" void vexGlobalLock_asm_wake() { vexGlobalLock_wake(); }
#endif

extern "C" void vexGlobalLock_sleep() { vexThreadSemWait_platform(g_GlobalLockState.wake, kVexWaitForever); }
extern "C" void vexGlobalLock_wake() { vexThreadSemPost_platform(g_GlobalLockState.wake); }

void vexGlobalLockCreate() {
    g_GlobalLockState.mutex = vexThreadLockCreate_platform();
    g_GlobalLockState.wake = vexThreadSemCreate_platform(0);
    __atomic_store_n(const_cast<uint32_t *>(&g_GlobalLock), 0u, __ATOMIC_SEQ_CST);
    t_vexGlobalLockHeld = kVexHeldNone;
}

void vexGlobalLockDestroy() {
    vexThreadLockDestroy_platform(g_GlobalLockState.mutex);
    vexThreadSemDestroy_platform(g_GlobalLockState.wake);
    g_GlobalLockState.mutex = nullptr;
    g_GlobalLockState.wake = nullptr;
    t_vexGlobalLockHeld = kVexHeldNone;
}

void vexGlobalLock() {
    vexGlobalLockState &s = g_GlobalLockState;
    if (s.disabled || !s.mutex) return;
    if (s.fast) {
        fastAcquire();
        t_vexGlobalLockHeld = kVexHeldFast;
    } else {
        vexThreadLockAcquire_platform(s.mutex, kVexWaitForever);
        t_vexGlobalLockHeld = kVexHeldMutex;
    }
}

void vexGlobalUnlock() {
    vexGlobalLockState &s = g_GlobalLockState;
    uint8_t kind = t_vexGlobalLockHeld;
    if (!s.mutex || kind == kVexHeldNone) return;
    t_vexGlobalLockHeld = kVexHeldNone;
    if (kind == kVexHeldFast) fastRelease();
    else vexThreadLockRelease_platform(s.mutex);
}

bool vexGlobalLockHeldByCaller() { return t_vexGlobalLockHeld != kVexHeldNone; }

// The inline-lock thunks fall back to these when the fast kind is not the
// one in force.
extern "C" void vexGlobalLock_thunk() { vexGlobalLock(); }
extern "C" void vexGlobalUnlock_thunk() { vexGlobalUnlock(); }
