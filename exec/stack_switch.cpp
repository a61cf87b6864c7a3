// Stack-switching settings, thunk choice and the dynamic callback space.
#include "exec/stack_switch.h"

#include <cstring>

#include "config/config.h"
#include "device/debug.h"
#include "device/modules.h"
#include "device/standin.h"
#include "exec/global_lock.h"
#include "exports_decl.h"
#include "loader/globals.h"

vexFibreGlobalsRecord vexFibreGlobals;

namespace {

// Stand-in for every thunk routine until the routines exist: an image bound
// with thunks on cannot run yet, and says so instead of jumping to nothing.
VEX_STANDIN("the 27 thunk routines fill the routine table");
extern "C" void vexStackSwitchThunkMissing() {
    QyDebugErrorShow("Call thunks are not available in this loader: set DisableThunks=1 in the [VEX] group");
    vexDeviceExit(1);
}

uint32_t missingAddress() { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&vexStackSwitchThunkMissing)); }

struct ThunkTableInit {
    ThunkTableInit() {
        for (uint32_t &a : g_ThunkRoutines) a = missingAddress();
    }
};

}  // namespace

uint32_t g_ThunkRoutines[VEX_THUNK_KINDS];
static ThunkTableInit s_ThunkTableInit;

int32_t vexStackSwitchInit() { return 0; }

void vexStackSwitchTerminate() { vexFibreGlobals.stackSwitchEnabled = 0; }

bool vexThreadsAvailable() { return false; }

void vexStackSwitchReadConfig() {
    vexFibreGlobalsRecord &g = vexFibreGlobals;
    g.stackSwitchEnabled = vexConfigGetBool("SysStackSwitch", 1) != 0;
    // Later readers see the value in force, whatever form it was written in.
    vexConfigSetString("VEX", "SysStackSwitch", g.stackSwitchEnabled ? "1" : "0", 1);
    g_GlobalLockState.fast = vexConfigGetBool("SysFastLockDisable", 0) == 0;
    g.fastThunksDisabled = vexConfigGet("SysStackSwitchFastDisable", 0) != 0;
    g.thunksDisabled = vexConfigGetBool("DisableThunks", 0) != 0;
    if (g.thunksDisabled || (!vexThreadsAvailable() && !g.stackSwitchEnabled)) g_GlobalLockState.disabled = 1;
}

bool vexStackSwitchIsEnabled() { return vexFibreGlobals.stackSwitchEnabled != 0; }

bool vexStackSwitchThunksEnabled() {
    if (vexFibreGlobals.thunksDisabled) return false;
    if (vexThreadsAvailable()) return true;
    return vexStackSwitchIsEnabled();
}

vexThunkKind vexStackSwitchGetThunkKind(bool stackSwitch, uint32_t resultSize, bool fast, bool noLock) {
    int32_t result = resultSize == 0 ? 0 : resultSize <= 4 ? 1 : 2;
    int32_t lock = noLock ? 0 : g_GlobalLockState.fast ? 2 : 1;
    int32_t family;
    if (!vexFibreGlobals.fastThunksDisabled && fast) {
        family = stackSwitch ? 1 : 2;
    } else {
        family = 0;
    }
    return static_cast<vexThunkKind>(family * 9 + result * 3 + lock);
}

uint32_t vexStackSwitchGetThunkAddress(bool stackSwitch, uint32_t resultSize, bool fast, bool noLock) {
    return g_ThunkRoutines[vexStackSwitchGetThunkKind(stackSwitch, resultSize, fast, noLock)];
}

void vexStackSwitchSetDynamicSpace(void *space) {
    vexFibreGlobals.dynamicSpace = space;
    if (!space) return;
    auto *w = static_cast<uint8_t *>(space);
    for (uint32_t i = 0; i < kVexDynamicEntries; ++i) {
        // ldr ip, [pc] ; ldr pc, [pc] ; target (0: free) ; thunk
        const uint32_t entry[4] = {0xE59FC000u, 0xE59FF000u, 0, 0};
        std::memcpy(w + i * kVexDynamicEntrySize, entry, sizeof entry);
    }
}

// The per-thread record and the callback path: the stack-switching build
// replaces these with the record, the cache and the switch.
VEX_STANDIN("the stack-switch record, the callback switch and the dynamic veneers");
int32_t vexStackSwitchIsDisabled() { return vexFibreGlobals.stackSwitchEnabled ? 0 : 1; }
void vexStackSwitchDisable(void *marker) { t_vexThreadRecords.noSwitchMarker = marker; }
int32_t vexStackSwitchInitTLS() { return 0; }
void vexStackSwitchTermTLS() {}
vexStackSwitchTLS *vexStackSwitchGetTLS() { return t_vexThreadRecords.stackSwitch; }
void vexStackSwitchEnterLoaderStack() {}
void vexStackSwitchExitLoaderStack() {}
void vexStackSwitchEnterGameStack() {}
void vexStackSwitchExitGameStack() {}
void vexStackSwitchSetGameStack(void *) {}
void *vexStackSwitchGetGameStack() { return nullptr; }
void vexStackSwitchSetLoaderStack(void *) {}
void *vexStackSwitchGetLoaderStack() { return nullptr; }
int64_t vexStackSwitchCallCallback(void *fn, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5,
                                   uint32_t a6, uint32_t a7) {
    typedef int64_t(VEX_PCS * Fn)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
    return reinterpret_cast<Fn>(fn)(a1, a2, a3, a4, a5, a6, a7);
}
void *vexStackSwitchGetDynamicCallbackAddr(void *fn, uint32_t, bool, bool) { return fn; }
