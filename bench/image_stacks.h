// The runtime as an image with default settings meets it, for benchmarks
// that call in the way image code does: the fast lock made, stack switching
// on, and the calling thread's game and loader stacks known.
#pragma once

#include <cstdint>
#include <vector>

#include "exec/global_lock.h"
#include "exec/stack_switch.h"

struct vexBenchImageStacks {
    std::vector<uint64_t> game = std::vector<uint64_t>(8192);
    std::vector<uint64_t> loader = std::vector<uint64_t>(8192);
    uint32_t gameTop = 0;  // where the image's sp starts, below the game stack's top
};

inline uint32_t vexBenchAddress(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// false when the thread's stack record cannot be had.
inline bool vexBenchImageStacksUp(vexBenchImageStacks &s) {
    g_GlobalLockState.disabled = 0;
    g_GlobalLockState.fast = 1;
    vexGlobalLockCreate();
    vexFibreGlobals.stackSwitchEnabled = 1;
    if (vexStackSwitchInitTLS() != 0) return false;
    vexStackSwitchTLS *r = vexStackSwitchGetTLS();
    r->gameStackBottom = s.game.data();
    r->gameStackTop = s.game.data() + s.game.size();
    r->loaderStack = s.loader.data() + s.loader.size();
    s.gameTop = vexBenchAddress(r->gameStackTop) - 64;
    return true;
}
