// Fibres: stacks of their own that code runs on cooperatively within one
// thread. The runtime runs application code on them (game stacks); the
// thread's native stack, suspended meanwhile, is its loader stack. Each
// thread has room for three, one of them the main fibre that stands for the
// native stack and is made on first use. The switch is ARM code; other
// builds have no fibres (creation gives null).
//
// Saved context of a suspended fibre, 104 bytes at savedSp, lowest first:
//   savedSp +  0   d8-d15 (the hard-float callee-saved registers, 8 x 8)
//   savedSp + 64   r4-r12 (9 x 4)
//   savedSp + 100  the return address (lr) the switch resumes at
// 26 words, so a context pushed from an 8-aligned stack leaves the stack
// 8-aligned. A new fibre's first context starts 132 bytes below the end of
// its stack, rounded down to a multiple of 8 (28 bytes or more stay free
// above it): all registers zero, the return address vexFibreCallStartFunc.
#pragma once

#include <cstdint>

typedef int32_t (*vexFibreStartFunc)(void *arg);

struct vexFibre {
    void *savedSp;      // the saved context (above) while suspended; first, the switch reads it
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
constexpr uint32_t kVexFibreContextBytes = 104;
constexpr uint32_t kVexFibreFirstContextBelowEnd = 132;
// The smallest stack a fibre is made with: its first context and some room.
constexpr int32_t kVexFibreStackMin = 1024;

// Per-thread block, found under the module's TLS key.
struct vexFibreBlock {
    vexFibre *currentFibre;
    vexFibre *mainFibre;
    uint8_t slotInUse[kVexFibreSlots];
    vexFibre slots[kVexFibreSlots];
    int32_t nextSlot;
};

int32_t vexFibreInit();
// Releases the calling thread's fibres and block (as vexFibreTermTLS) and
// the TLS key.
void vexFibreTerminate();
// Per thread: made when the thread registers, freed when it finishes. Init
// gives 0, or 1 when the block cannot be had (or the module is not up).
int32_t vexFibreInitTLS();
void vexFibreTermTLS();
// The calling thread's block, or null.
vexFibreBlock *vexFibreGetBlock();

// Both make the main fibre first when no fibre is current; null on a thread
// without a block.
vexFibre *vexFibreGetCurrent();
vexFibre *vexFibreGetMain();
// A fibre that will run startFunc(startArg) on a stack of stackSize bytes:
// stackBuffer if given (not owned), else OS memory, a guarded block "Stack"
// if guarded. Its parent is the fibre current now. Null when no slot or no
// stack can be had, on a thread without a block, or in a build without the
// switch.
vexFibre *vexFibreCreate(vexFibreStartFunc startFunc, int32_t stackSize, void *startArg, void *stackBuffer,
                         bool guarded);
// Runs the fibre until it has finished, releases it and gives its result.
// A fibre that is not one of the calling thread's, is not in use, or is the
// current or the main fibre gives -1 at once: the wait could never end.
int32_t vexFibreJoin(vexFibre *fibre);
// Ends the current fibre with value and switches to target (null: its
// parent, else the main fibre). Returns only when that is not possible: the
// target is no live fibre of this thread, or the current fibre is the main.
void vexFibreExit(vexFibre *target, int32_t value);
// Whether fibre is a live (in use, not finished) fibre of the calling thread.
bool vexFibreIsOwn(const vexFibre *fibre);

extern "C" {
// The switch's bookkeeping: sp becomes the current fibre's saved context,
// then fibre the current one.
void vexFibreSaveCurrentStackPtr(void *sp);
void vexFibreSetCurrent(vexFibre *fibre);
// Saves the callee-saved registers on the current stack, makes target the
// current fibre and resumes it; returns when a fibre switches back.
void vexFibreSwitch_asm(vexFibre *target);
// Where a new fibre starts: runs its start function, then ends it.
[[noreturn]] void vexFibreCallStartFunc();
}

// Whether an image's entry and application threads run on game stacks in a
// fibre: stack switching and thunks are on, the calling thread has its
// stack-switch record, and the build has the switch.
bool vexGameStackInForce();
