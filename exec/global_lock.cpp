// The global lock. The fast kind: take the word with an exchange to 1; a
// thread that finds it held leaves it at 2 before it sleeps, so the holder's
// release (an exchange to 0 that sees 2) posts the semaphore. The semaphore
// counts posts, so a post made before the sleeper waits is not lost.
#include "exec/global_lock.h"

#include <atomic>

extern "C" {
volatile uint32_t g_GlobalLock;
}
vexGlobalLockState g_GlobalLockState;

namespace {

// The kind the holder took: only the holder writes and reads it.
enum HeldKind : uint8_t { HELD_NONE, HELD_FAST, HELD_MUTEX };
HeldKind g_heldKind;
thread_local bool t_holds;

std::atomic_ref<uint32_t> word() { return std::atomic_ref<uint32_t>(const_cast<uint32_t &>(g_GlobalLock)); }

void fastAcquire() {
    if (word().exchange(1, std::memory_order_acquire) == 0) return;
    while (word().exchange(2, std::memory_order_acquire) != 0) vexGlobalLock_sleep();
}

void fastRelease() {
    if (word().exchange(0, std::memory_order_release) == 2) vexGlobalLock_wake();
}

}  // namespace

extern "C" void vexGlobalLock_sleep() { vexThreadSemWait_platform(g_GlobalLockState.wake, kVexWaitForever); }
extern "C" void vexGlobalLock_wake() { vexThreadSemPost_platform(g_GlobalLockState.wake); }

void vexGlobalLockCreate() {
    g_GlobalLockState.mutex = vexThreadLockCreate_platform();
    g_GlobalLockState.wake = vexThreadSemCreate_platform(0);
    word().store(0);
    g_heldKind = HELD_NONE;
}

void vexGlobalLockDestroy() {
    vexThreadLockDestroy_platform(g_GlobalLockState.mutex);
    vexThreadSemDestroy_platform(g_GlobalLockState.wake);
    g_GlobalLockState.mutex = nullptr;
    g_GlobalLockState.wake = nullptr;
}

void vexGlobalLock() {
    vexGlobalLockState &s = g_GlobalLockState;
    if (s.disabled || !s.mutex) return;
    if (s.fast) {
        fastAcquire();
        g_heldKind = HELD_FAST;
    } else {
        vexThreadLockAcquire_platform(s.mutex, kVexWaitForever);
        g_heldKind = HELD_MUTEX;
    }
    t_holds = true;
}

void vexGlobalUnlock() {
    vexGlobalLockState &s = g_GlobalLockState;
    if (!s.mutex || !t_holds) return;
    t_holds = false;
    HeldKind kind = g_heldKind;
    g_heldKind = HELD_NONE;
    if (kind == HELD_FAST) fastRelease();
    else if (kind == HELD_MUTEX) vexThreadLockRelease_platform(s.mutex);
}

bool vexGlobalLockHeldByCaller() { return t_holds; }
