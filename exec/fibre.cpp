// Fibres: the module's start and end, the per-thread blocks and their three
// slots, creation, join and exit. The switch itself is exec/fibre_arm.S.
#include "exec/fibre.h"

#include <cstdlib>
#include <cstring>

#include "device/debug.h"
#include "exec/stack_switch.h"
#include "exec/thread.h"
#include "loader/globals.h"
#include "memory/memory.h"

namespace {

// The block lives under the module's key; the switch, which must not pay
// for key lookups, reads this copy, written together with the key.
thread_local vexFibreBlock *t_FibreBlock;

vexFibreBlock *block() { return static_cast<vexFibreBlock *>(vexThreadTLSGet(vexFibreGlobals.fibreKey)); }

void setBlock(vexFibreBlock *b) {
    vexThreadTLSSet(vexFibreGlobals.fibreKey, b);
    t_FibreBlock = b;
}

// Whether f is one of the records of b (a record of another thread's block,
// or a pointer into the middle of one, is not).
int32_t slotIndex(const vexFibreBlock *b, const vexFibre *f) {
    if (!b || !f) return -1;
    for (int32_t i = 0; i < kVexFibreSlots; ++i)
        if (f == &b->slots[i]) return i;
    return -1;
}

bool inUse(const vexFibreBlock *b, const vexFibre *f) {
    int32_t i = slotIndex(b, f);
    return i >= 0 && b->slotInUse[i];
}

bool live(const vexFibreBlock *b, const vexFibre *f) { return inUse(b, f) && !f->finished; }

// Probes from nextSlot on; nextSlot moves one on whichever probe succeeds.
vexFibre *takeSlot(vexFibreBlock *b) {
    const int32_t n = b->nextSlot;
    for (int32_t k = 0; k < kVexFibreSlots; ++k) {
        int32_t i = static_cast<int32_t>(static_cast<uint32_t>(n + k) % kVexFibreSlots);
        if (b->slotInUse[i]) continue;
        b->slotInUse[i] = 1;
        b->nextSlot = n + 1;
        std::memset(&b->slots[i], 0, sizeof b->slots[i]);
        return &b->slots[i];
    }
    return nullptr;
}

void releaseSlot(vexFibreBlock *b, vexFibre *f) {
    int32_t i = slotIndex(b, f);
    if (i < 0) return;
    b->slotInUse[i] = 0;
    std::memset(f, 0, sizeof *f);
}

void freeStack(vexFibre *f) {
    if (!f->ownsStack) return;
    if (f->guardedStack) vexFreeOSGuarded(f->stackBase);
    else vexFreeOS(f->stackBase);
    f->stackBase = nullptr;
    f->ownsStack = 0;
}

// The record standing for the thread's native stack; it gets its saved
// context the first time the thread switches away.
vexFibre *makeMain(vexFibreBlock *b) {
    if (b->currentFibre) return b->currentFibre;
    vexFibre *f = takeSlot(b);
    if (!f) return nullptr;
    f->stackBase = nullptr;
    f->stackSize = -1;
    b->currentFibre = f;
    b->mainFibre = f;
    return f;
}

// Releases every fibre of b but the running one and the main one, whose
// stacks are not the module's to free.
void releaseAll(vexFibreBlock *b) {
    for (int32_t i = 0; i < kVexFibreSlots; ++i) {
        vexFibre *f = &b->slots[i];
        if (b->slotInUse[i] && f != b->currentFibre && f != b->mainFibre) freeStack(f);
    }
    std::memset(b->slotInUse, 0, sizeof b->slotInUse);
    std::memset(b->slots, 0, sizeof b->slots);
    b->nextSlot = 0;
}

// Ends the current fibre of b with value and switches to target; returns
// when the checks refuse.
void endCurrent(vexFibreBlock *b, vexFibre *target, int32_t value) {
    vexFibre *self = b ? b->currentFibre : nullptr;
    if (!self || self == b->mainFibre) return;
    if (!target) target = self->parent ? self->parent : b->mainFibre;
    if (target == self || !live(b, target)) return;
    self->result = value;
    self->finished = 1;
    // Nobody switches to a finished fibre: this does not come back.
    vexFibreSwitch_asm(target);
}

}  // namespace

int32_t vexFibreInit() {
    vexInitGlobals(VEX_GLOBALS_FIBRE, &vexFibreGlobals, sizeof vexFibreGlobals);
    if (!vexFibreGlobals.fibreKey) vexFibreGlobals.fibreKey = vexThreadTLSCreate();
    return vexStackSwitchInit();
}

void vexFibreTerminate() {
    vexStackSwitchTerminate();
    // Normally the thread's end has released its block already; a runtime
    // shut down without that must not keep the block or its stacks.
    vexFibreTermTLS();
    if (vexFibreGlobals.fibreKey) vexThreadTLSDestroy(vexFibreGlobals.fibreKey);
    vexFreeGlobals(VEX_GLOBALS_FIBRE, &vexFibreGlobals, sizeof vexFibreGlobals);
}

int32_t vexFibreInitTLS() {
    if (!vexFibreGlobals.fibreKey) return 1;
    if (block()) return 0;
    auto *b = static_cast<vexFibreBlock *>(vexMallocOS(sizeof(vexFibreBlock), 1));
    if (!b) return 1;
    std::memset(b, 0, sizeof *b);
    if (vexThreadTLSSet(vexFibreGlobals.fibreKey, b) != 0) {
        vexFreeOS(b);
        return 1;
    }
    t_FibreBlock = b;
    return 0;
}

void vexFibreTermTLS() {
    vexFibreBlock *b = block();
    if (!b) return;
    releaseAll(b);
    setBlock(nullptr);
    vexFreeOS(b);
}

vexFibreBlock *vexFibreGetBlock() { return block(); }

vexFibre *vexFibreGetCurrent() {
    vexFibreBlock *b = block();
    return b ? makeMain(b) : nullptr;
}

vexFibre *vexFibreGetMain() {
    vexFibreBlock *b = block();
    if (!b) return nullptr;
    makeMain(b);
    return b->mainFibre;
}

// Join and exit check the target and make sure a current fibre exists
// before they switch.
extern "C" void vexFibreSaveCurrentStackPtr(void *sp) { t_FibreBlock->currentFibre->savedSp = sp; }

extern "C" void vexFibreSetCurrent(vexFibre *fibre) { t_FibreBlock->currentFibre = fibre; }

vexFibre *vexFibreCreate(vexFibreStartFunc startFunc, int32_t stackSize, void *startArg, void *stackBuffer,
                         bool guarded) {
#if !defined(__arm__)
    // Without the switch a fibre could never run.
    (void)startFunc, (void)stackSize, (void)startArg, (void)stackBuffer, (void)guarded;
    return nullptr;
#else
    vexFibreBlock *b = block();
    if (!b || !startFunc || stackSize < kVexFibreStackMin) return nullptr;
    vexFibre *f = takeSlot(b);
    if (!f) return nullptr;
    if (!b->currentFibre) makeMain(b);
    if (stackBuffer) {
        f->stackBase = stackBuffer;
    } else {
        f->stackBase = guarded ? vexMallocOSGuarded(stackSize, "Stack", 1) : vexMallocOS(stackSize, 1);
        f->guardedStack = guarded ? 1 : 0;
        f->ownsStack = 1;
    }
    if (!f->stackBase) {
        releaseSlot(b, f);
        return nullptr;
    }
    f->stackSize = stackSize;
    f->parent = b->currentFibre;
    auto *base = static_cast<uint8_t *>(f->stackBase);
    std::memset(base, 0, static_cast<size_t>(stackSize));
    // The first context: zero registers and the start as return address.
    uintptr_t sp = (reinterpret_cast<uintptr_t>(base) + static_cast<uint32_t>(stackSize) -
                    kVexFibreFirstContextBelowEnd) & ~uintptr_t{7};
    auto *context = reinterpret_cast<uint8_t *>(sp);
    const uintptr_t start = reinterpret_cast<uintptr_t>(&vexFibreCallStartFunc);
    std::memcpy(context + kVexFibreContextBytes - sizeof start, &start, sizeof start);
    f->savedSp = context;
    f->startFunc = startFunc;
    f->startArg = startArg;
    return f;
#endif
}

extern "C" void vexFibreCallStartFunc() {
    vexFibreBlock *b = block();
    vexFibre *self = b ? makeMain(b) : nullptr;
    if (self && self != b->mainFibre) {
        int32_t result = self->startFunc(self->startArg);
        endCurrent(b, nullptr, result);
        // The parent has finished meanwhile: the main fibre takes over.
        endCurrent(b, b->mainFibre, result);
    }
    // Nowhere to go: the thread's fibres are corrupt.
    QyDebugErrorShow("A fibre ended with no fibre to return to");
    std::abort();
}

int32_t vexFibreJoin(vexFibre *fibre) {
    vexFibreBlock *b = block();
    if (!inUse(b, fibre) || fibre == b->mainFibre || fibre == b->currentFibre) return -1;
    while (!fibre->finished) {
        // Control comes back whenever the fibre, or one it switched to,
        // switches here; by then the fibre may have been released.
        if (!inUse(b, fibre) || !b->currentFibre || fibre == b->currentFibre) return -1;
        vexFibreSwitch_asm(fibre);
    }
    int32_t result = fibre->result;
    if (fibre != b->currentFibre && fibre != b->mainFibre) freeStack(fibre);
    releaseSlot(b, fibre);
    return result;
}

void vexFibreExit(vexFibre *target, int32_t value) { endCurrent(block(), target, value); }

bool vexFibreIsOwn(const vexFibre *fibre) { return live(block(), fibre); }

#if !defined(__arm__)
// Host builds create no fibre, so nothing can reach a switch.
extern "C" void vexFibreSwitch_asm(vexFibre *) {
    QyDebugErrorShow("Fibres need the ARM build");
    std::abort();
}
#endif
