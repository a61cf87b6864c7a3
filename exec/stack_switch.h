// Stack switching and call thunks: the settings that decide how calls from
// an image reach the runtime, the choice of thunk routine per function, the
// per-thread record of game and loader stacks, callbacks onto the game stack
// and the dynamic veneers. The routines themselves are machine code of the
// ARM build; other builds have only their table.
#pragma once

#include <cstdint>

#include "base/thread_record.h"
#include "vex/types.h"

// The thunk routines, one per (result kind, fast, stack switch, lock kind).
enum vexThunkKind : int32_t {
    // General thunks: 3 result kinds x 3 lock kinds.
    VEX_THUNK_VOID,
    VEX_THUNK_VOID_LOCK,
    VEX_THUNK_VOID_FASTLOCK,
    VEX_THUNK_INT32,
    VEX_THUNK_INT32_LOCK,
    VEX_THUNK_INT32_FASTLOCK,
    VEX_THUNK_INT64,
    VEX_THUNK_INT64_LOCK,
    VEX_THUNK_INT64_FASTLOCK,
    // Fast four-argument thunks with a stack switch: the same nine.
    VEX_THUNK_FAST_VOID,
    VEX_THUNK_FAST_VOID_LOCK,
    VEX_THUNK_FAST_VOID_FASTLOCK,
    VEX_THUNK_FAST_INT32,
    VEX_THUNK_FAST_INT32_LOCK,
    VEX_THUNK_FAST_INT32_FASTLOCK,
    VEX_THUNK_FAST_INT64,
    VEX_THUNK_FAST_INT64_LOCK,
    VEX_THUNK_FAST_INT64_FASTLOCK,
    // Fast four-argument thunks that stay on the caller's stack.
    VEX_THUNK_FAST_VOID_NOSS,
    VEX_THUNK_FAST_VOID_NOSS_LOCK,
    VEX_THUNK_FAST_VOID_NOSS_FASTLOCK,
    VEX_THUNK_FAST_INT32_NOSS,
    VEX_THUNK_FAST_INT32_NOSS_LOCK,
    VEX_THUNK_FAST_INT32_NOSS_FASTLOCK,
    VEX_THUNK_FAST_INT64_NOSS,
    VEX_THUNK_FAST_INT64_NOSS_LOCK,
    VEX_THUNK_FAST_INT64_NOSS_FASTLOCK,
    VEX_THUNK_KINDS
};

// The routines' addresses as the image sees them (32-bit). Tests put fake
// addresses here.
extern uint32_t g_ThunkRoutines[VEX_THUNK_KINDS];

constexpr uint32_t kVexDynamicEntries = 512;
constexpr uint32_t kVexDynamicEntrySize = 16;
constexpr uint32_t kVexDynamicSpaceSize = kVexDynamicEntries * kVexDynamicEntrySize;  // 8192

struct vexFibreGlobalsRecord {
    uint32_t fibreKey;  // TLS key of the per-thread fibre block
    void *dynamicSpace;
    uint8_t stackSwitchEnabled;
    uint8_t fastThunksDisabled;
    uint8_t thunksDisabled;     // "DisableThunks"
};
extern vexFibreGlobalsRecord vexFibreGlobals;

// Per-thread stack-switch record (reached through t_vexThreadRecords).
struct vexStackSwitchTLS {
    void *gameStack;      // application sp at its latest entry through a general thunk
    uint8_t inLoader;     // runtime code entered through a general thunk is running
    void *loaderStack;    // where runtime code starts when the application calls it
    void *gameStackTop;   // exclusive end of the thread's game stack
    void *gameStackBottom;
};

// Stack sizes a game stack may have, and the default ("SysStackSize").
constexpr uint32_t kVexGameStackMin = 16384;
constexpr uint32_t kVexGameStackMax = 64u << 20;
constexpr uint32_t kVexGameStackDefault = 32768;

// Reads "SysStackSwitch" (written back as "1" or "0"), "SysFastLockDisable",
// "SysStackSwitchFastDisable" and "DisableThunks" of group "VEX".
void vexStackSwitchReadConfig();
int32_t vexStackSwitchInit();
void vexStackSwitchTerminate();
bool vexStackSwitchIsEnabled();
// Whether calls from the image go through thunks at all.
bool vexStackSwitchThunksEnabled();
// Application threads are available: the lock is on, the thread core is up
// and "DisableThreads" is not set.
bool vexThreadsAvailable();

// 2 when the caller runs inside its thread's sound exemption window, else 0
// with stack switching on, 1 with it off.
int32_t vexStackSwitchIsDisabled();
// Marks the calling thread's exemption window: marker is the address of a
// local of the frame that calls the sound callbacks.
void vexStackSwitchDisable(void *marker);

// Per-thread record: made (zeroed) when a thread registers, freed when it
// finishes. InitTLS gives 0, or 1 without memory.
int32_t vexStackSwitchInitTLS();
void vexStackSwitchTermTLS();
vexStackSwitchTLS *vexStackSwitchGetTLS();
void vexStackSwitchEnterLoaderStack();
void vexStackSwitchExitLoaderStack();
void vexStackSwitchEnterGameStack();
void vexStackSwitchExitGameStack();
void vexStackSwitchSetGameStack(void *sp);
void *vexStackSwitchGetGameStack();
void vexStackSwitchSetLoaderStack(void *sp);
void *vexStackSwitchGetLoaderStack();

// Runs entry(arg) on a new game stack in a fibre of the calling thread and
// gives its result. stackBuffer, if given, is used inside its bounds (base
// aligned up, size rounded down); stacks the runtime allocates get a guard
// page below them. A stack size outside [min, max] or a fibre that cannot
// be made gives *ok = false and no run.
typedef int32_t(VEX_PCS *vexAppEntryFunc)(void *arg);
int32_t vexStackSwitchThreadNew(vexAppEntryFunc entry, void *arg, uint32_t stackSize, void *stackBuffer, bool *ok);

// Calls fn(a1..a7) as application code: on the game stack when the calling
// thread is in runtime code entered through a general thunk from its own game
// stack, on the caller's stack otherwise. The 64-bit result (r0, r1). The
// caller has released the global lock.
int64_t vexStackSwitchCallCallback(void *fn, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5,
                                   uint32_t a6, uint32_t a7);

// A veneer the application may call instead of fn; fn itself with thunks off;
// null for a null fn or with the space full ("Out of dynamic callback space!").
void *vexStackSwitchGetDynamicCallbackAddr(void *fn, uint32_t resultSize, bool fast, bool noLock);

vexThunkKind vexStackSwitchGetThunkKind(bool stackSwitch, uint32_t resultSize, bool fast, bool noLock);
uint32_t vexStackSwitchGetThunkAddress(bool stackSwitch, uint32_t resultSize, bool fast, bool noLock);
// Records the dynamic callback space and marks its 512 entries free.
void vexStackSwitchSetDynamicSpace(void *space);

// The call hooks (device/call_hooks.cpp) as the thunks run them: a thunk
// decides once per call (0 switched, 1 on the caller's stack, 2 inside the
// thread's sound exemption window) and both hooks obey that decision; with
// 2 they do nothing. The exported vexDeviceLoaderCallStart/Done decide for
// themselves and then do the same.
extern "C" void vexDeviceLoaderCallStartAs(int32_t decision, int32_t lock, void *fn);
extern "C" void vexDeviceLoaderCallDoneAs(int32_t decision, int32_t lock);
