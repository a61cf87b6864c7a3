// Fibres: stacks of their own that code runs on cooperatively within one
// thread. The runtime runs application code on them (game stacks); the
// thread's native stack, suspended meanwhile, is its loader stack. Each
// thread has room for three, one of them the main fibre that stands for the
// native stack. The switch is ARM code; other builds have no fibres.
#pragma once

#include <cstdint>

typedef int32_t (*vexFibreStartFunc)(void *arg);

struct vexFibre {
    void *savedSp;      // r4-r12, lr (and d8-d15) saved below it while suspended
    void *stackBase;    // lowest address; null for a main fibre
    int32_t stackSize;  // -1 for a main fibre
    uint8_t guardedStack;
    uint8_t ownsStack;
    vexFibreStartFunc startFunc;
    void *startArg;
    int32_t result;
    uint8_t finished;
    vexFibre *parent;
};

constexpr int32_t kVexFibreSlots = 3;

// Per-thread block, found under the module's TLS key.
struct vexFibreBlock {
    vexFibre *currentFibre;
    vexFibre *mainFibre;
    uint8_t slotInUse[kVexFibreSlots];
    vexFibre slots[kVexFibreSlots];
    int32_t nextSlot;
};

int32_t vexFibreInit();
void vexFibreTerminate();
// Per thread: made when the thread registers, freed when it finishes. Init
// gives 0, or 1 when the block cannot be had.
int32_t vexFibreInitTLS();
void vexFibreTermTLS();

vexFibre *vexFibreGetCurrent();
vexFibre *vexFibreGetMain();
// A fibre that will run startFunc(startArg) on a stack of stackSize bytes:
// stackBuffer if given (not owned), else OS memory, with guard areas if
// guarded. Null when no slot or no stack can be had.
vexFibre *vexFibreCreate(vexFibreStartFunc startFunc, int32_t stackSize, void *startArg, void *stackBuffer,
                         bool guarded);
// Runs the fibre until it has finished, releases it and gives its result.
// A fibre that is not a live fibre of the calling thread gives -1 at once.
int32_t vexFibreJoin(vexFibre *fibre);
// Ends the current fibre with value and switches to target (null: its
// parent, else the main fibre). Returns only when that is not possible.
void vexFibreExit(vexFibre *target, int32_t value);
// Whether fibre is a live fibre of the calling thread.
bool vexFibreIsOwn(const vexFibre *fibre);

extern "C" void vexFibreSwitch_asm(vexFibre *target);
