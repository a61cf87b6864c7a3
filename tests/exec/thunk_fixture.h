// What the thunk tests share: a call made the way an image makes it
// (thunk_caller_arm.S), the target that records what arrived, and stacks of
// a known place to run on.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "exec/global_lock.h"
#include "exec/stack_switch.h"

// One call through a thunk routine; the assembly reads it at fixed offsets.
struct ThunkCall {
    uint32_t thunk;     // the routine, entered with ip = target
    uint32_t target;
    uint32_t args[12];  // argument words 1-4 in r0-r3, 5-12 on the stack
    uint32_t gameSp;    // where the caller's sp is put (0: stays where it is)
    uint32_t rIn[8];    // r4-r11 at the call
    uint32_t dIn[16];   // d8-d15 at the call
    uint32_t rOut[5];   // r0-r3 and ip after it
    uint32_t kept[8];   // r4-r11 after it
    uint32_t dKept[16];
};
static_assert(offsetof(ThunkCall, gameSp) == 56 && offsetof(ThunkCall, rIn) == 60 && offsetof(ThunkCall, dIn) == 92 &&
              offsetof(ThunkCall, rOut) == 156 && offsetof(ThunkCall, kept) == 176 &&
              offsetof(ThunkCall, dKept) == 208);

extern "C" {
void vexTestCallThunk(ThunkCall *call);
void vexTestThunkTarget();
uint32_t vexTestCurrentSp();
}

// What the target saw at its latest call on this thread.
struct TargetSeen {
    uint32_t regs[4];
    uint32_t stack[8];
    uint32_t sp;
    bool lockHeld;
    bool inLoader;
    uint32_t gameStack;
    uint32_t calls;
};
extern thread_local TargetSeen t_seen;
// Called by the target when set: runs inside the runtime function (the
// nesting and stress tests hang their checks here).
extern thread_local void (*t_inTarget)();

constexpr uint64_t kTargetResult = 0x8877665544332211ull;

inline uint32_t addressOf(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// A block to serve as a stack: [bottom, top), top 8-aligned.
struct StackBlock {
    std::vector<uint64_t> words;
    explicit StackBlock(size_t bytes) : words(bytes / 8, 0) {}
    uint32_t bottom() const { return addressOf(words.data()); }
    uint32_t top() const { return addressOf(words.data() + words.size()); }
    // sp is a full-descending stack pointer: top itself is an empty stack.
    bool holds(uint32_t sp) const { return sp > bottom() && sp <= top(); }
};

inline void fillPatterns(ThunkCall &c, uint32_t seed) {
    for (uint32_t i = 0; i < 12; ++i) c.args[i] = seed * 0x1000 + 0x100 + i;
    for (uint32_t i = 0; i < 8; ++i) c.rIn[i] = 0x40400000u + seed * 0x100 + i;
    for (uint32_t i = 0; i < 16; ++i) c.dIn[i] = 0xD0D00000u + seed * 0x100 + i;
}

inline bool calleeSavedKept(const ThunkCall &c) {
    return std::memcmp(c.rIn, c.kept, sizeof c.kept) == 0 && std::memcmp(c.dIn, c.dKept, sizeof c.dKept) == 0;
}

inline uint32_t thunkAddress(vexThunkKind k) { return g_ThunkRoutines[k]; }
inline uint32_t targetAddress() { return addressOf(reinterpret_cast<const void *>(&vexTestThunkTarget)); }

// Thunks as an image sees them by default: stack switching on, the fast
// global lock in force; the settings are put back afterwards.
class ThunksOn : public ::testing::Test {
protected:
    void SetUp() override {
        vexGlobalLockCreate();
        g_GlobalLockState.disabled = 0;
        g_GlobalLockState.fast = 1;
        savedFibre_ = vexFibreGlobals;
        vexFibreGlobals.stackSwitchEnabled = 1;
        vexFibreGlobals.thunksDisabled = 0;
    }
    void TearDown() override {
        vexGlobalLockDestroy();
        vexFibreGlobals = savedFibre_;
    }
    vexFibreGlobalsRecord savedFibre_{};
};
