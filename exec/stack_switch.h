// Stack switching and call thunks: the settings that decide how calls from
// an image reach the runtime, and the choice of thunk routine per function.
// The routines themselves are machine code of the ARM build; until they
// exist every slot of the routine table holds a stand-in that refuses.
#pragma once

#include <cstdint>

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
    void *dynamicSpace;
    void *noSwitchMarker;
    uint8_t stackSwitchEnabled;
    uint8_t fastThunksDisabled;
    uint8_t thunksDisabled;     // "DisableThunks"
    uint8_t fastGlobalLock;
    uint8_t globalLockDisabled;
};
extern vexFibreGlobalsRecord vexFibreGlobals;

// Reads "SysStackSwitch" (written back as "1" or "0"), "SysFastLockDisable",
// "SysStackSwitchFastDisable" and "DisableThunks" of group "VEX".
void vexStackSwitchReadConfig();
int32_t vexStackSwitchInit();
void vexStackSwitchTerminate();
bool vexStackSwitchIsEnabled();
// Whether calls from the image go through thunks at all.
bool vexStackSwitchThunksEnabled();
// Application threads of their own; not yet, so always false.
bool vexThreadsAvailable();

vexThunkKind vexStackSwitchGetThunkKind(bool stackSwitch, uint32_t resultSize, bool fast, bool noLock);
uint32_t vexStackSwitchGetThunkAddress(bool stackSwitch, uint32_t resultSize, bool fast, bool noLock);
// Records the dynamic callback space and marks its 512 entries free.
void vexStackSwitchSetDynamicSpace(void *space);
