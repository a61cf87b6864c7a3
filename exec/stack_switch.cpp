// Stack-switching settings, thunk choice, the per-thread stack-switch
// record, callbacks onto the game stack and the dynamic callback space. The
// routines themselves are thunks_arm.S and stack_switch_arm.S.
#include "exec/stack_switch.h"

#include <cstddef>
#include <cstring>

#include "base/modules_state.h"
#include "config/config.h"
#include "device/debug.h"
#include "exec/global_lock.h"
#include "loader/exec.h"
#include "memory/memory.h"
#include "memory/words.h"

vexFibreGlobalsRecord vexFibreGlobals;

uint32_t g_ThunkRoutines[VEX_THUNK_KINDS];

#ifdef __arm__
// The routines of thunks_arm.S, in the order of vexThunkKind.
extern "C" const uint32_t vexThunkRoutineTable[VEX_THUNK_KINDS];
extern "C" int64_t vexStackSwitchCallCallback_asm(void *fn, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4,
                                                  uint32_t a5, uint32_t a6, uint32_t a7);

namespace {
struct ThunkTableInit {
    ThunkTableInit() { std::memcpy(g_ThunkRoutines, vexThunkRoutineTable, sizeof g_ThunkRoutines); }
};
ThunkTableInit s_ThunkTableInit;
}  // namespace

// The assembly reads these records at fixed offsets.
static_assert(offsetof(vexThreadRecords, stackSwitch) == 0 && offsetof(vexThreadRecords, noSwitchMarker) == 16);
static_assert(offsetof(vexStackSwitchTLS, gameStack) == 0 && offsetof(vexStackSwitchTLS, inLoader) == 4 &&
              offsetof(vexStackSwitchTLS, loaderStack) == 8 && offsetof(vexStackSwitchTLS, gameStackTop) == 12 &&
              offsetof(vexStackSwitchTLS, gameStackBottom) == 16);
static_assert(offsetof(vexFibreGlobalsRecord, stackSwitchEnabled) == 8 &&
              offsetof(vexFibreGlobalsRecord, thunksDisabled) == 10);
#endif

int32_t vexStackSwitchInit() { return 0; }

void vexStackSwitchTerminate() { vexFibreGlobals.stackSwitchEnabled = 0; }

bool vexThreadsAvailable() {
    return !g_GlobalLockState.disabled && vexDeviceIsInitialised(VEX_BIT_THREAD_CORE) &&
           vexConfigGetBool("DisableThreads", 0) == 0;
}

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

// The sound exemption: a thread that calls the application's sound callbacks
// directly marks a local of that frame; runtime calls made from there (less
// than 4096 bytes below it) run without a stack switch and without the lock.
// Each thread has its own marker, so the output and recording threads do not
// overwrite each other's.
int32_t vexStackSwitchIsDisabled() {
    volatile uint8_t here = 0;
    uintptr_t marker = reinterpret_cast<uintptr_t>(t_vexThreadRecords.noSwitchMarker);
    if (marker - reinterpret_cast<uintptr_t>(&here) < 4096) return 2;
    return vexFibreGlobals.stackSwitchEnabled ? 0 : 1;
}

void vexStackSwitchDisable(void *marker) { t_vexThreadRecords.noSwitchMarker = marker; }

int32_t vexStackSwitchInitTLS() {
    if (t_vexThreadRecords.stackSwitch) return 0;
    auto *r = static_cast<vexStackSwitchTLS *>(vexMallocOS(sizeof(vexStackSwitchTLS), 0));
    if (!r) return 1;
    std::memset(r, 0, sizeof *r);
    t_vexThreadRecords.stackSwitch = r;
    return 0;
}

void vexStackSwitchTermTLS() {
    vexStackSwitchTLS *r = t_vexThreadRecords.stackSwitch;
    t_vexThreadRecords.stackSwitch = nullptr;
    vexFreeOS(r);
}

vexStackSwitchTLS *vexStackSwitchGetTLS() { return t_vexThreadRecords.stackSwitch; }

// The record is only ever touched by its own thread, and the thunks read it
// through the thread pointer: there is no shared copy for another thread to
// tear.
void vexStackSwitchEnterLoaderStack() {
    if (vexStackSwitchTLS *r = vexStackSwitchGetTLS()) r->inLoader = 1;
}

void vexStackSwitchExitLoaderStack() {
    if (vexStackSwitchTLS *r = vexStackSwitchGetTLS()) r->inLoader = 0;
}

void vexStackSwitchEnterGameStack() {
    vexStackSwitchTLS *r = vexStackSwitchGetTLS();
    if (!r) return;
    if (!r->inLoader) QyDebugErrorShow("stack switch error");
    r->inLoader = 0;
}

void vexStackSwitchExitGameStack() {
    if (vexStackSwitchTLS *r = vexStackSwitchGetTLS()) r->inLoader = 1;
}

void vexStackSwitchSetGameStack(void *sp) {
    if (vexStackSwitchTLS *r = vexStackSwitchGetTLS()) r->gameStack = sp;
}

void *vexStackSwitchGetGameStack() {
    vexStackSwitchTLS *r = vexStackSwitchGetTLS();
    return r ? r->gameStack : nullptr;
}

void vexStackSwitchSetLoaderStack(void *sp) {
    if (vexStackSwitchTLS *r = vexStackSwitchGetTLS()) r->loaderStack = sp;
}

void *vexStackSwitchGetLoaderStack() {
    vexStackSwitchTLS *r = vexStackSwitchGetTLS();
    return r ? r->loaderStack : nullptr;
}

int64_t vexStackSwitchCallCallback(void *fn, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5,
                                   uint32_t a6, uint32_t a7) {
#ifdef __arm__
    return vexStackSwitchCallCallback_asm(fn, a1, a2, a3, a4, a5, a6, a7);
#else
    // No game stacks outside the ARM build: application code runs where the
    // caller is.
    typedef int64_t(VEX_PCS * Fn)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
    return reinterpret_cast<Fn>(fn)(a1, a2, a3, a4, a5, a6, a7);
#endif
}

void *vexStackSwitchGetDynamicCallbackAddr(void *fn, uint32_t resultSize, bool fast, bool noLock) {
    if (!fn) return nullptr;
    if (!vexStackSwitchThunksEnabled()) return fn;
    auto *space = static_cast<uint8_t *>(vexFibreGlobals.dynamicSpace);
    // No image placed: there is no space to hand out, and no thunk to go through.
    if (!space) return fn;
    uint32_t target = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(fn));
    uint8_t *freeEntry = nullptr;
    for (uint32_t i = 0; i < kVexDynamicEntries; ++i) {
        uint8_t *e = space + i * kVexDynamicEntrySize;
        uint32_t word = vexMemWord(e + 8);
        // The first veneer made for a function serves every later request.
        if (word == target) return e;
        // Entries are taken in order and never given back: past the first
        // free one there is no match.
        if (word == 0) {
            freeEntry = e;
            break;
        }
    }
    if (!freeEntry) {
        QyDebugErrorShow("Out of dynamic callback space!");
        return nullptr;
    }
    bool stackSwitch = vexFibreGlobals.stackSwitchEnabled != 0;
    vexMemSetWord(freeEntry + 12, vexStackSwitchGetThunkAddress(stackSwitch, resultSize, fast, noLock));
    vexMemSetWord(freeEntry + 8, target);
    uintptr_t page = reinterpret_cast<uintptr_t>(freeEntry) & ~uintptr_t{4095};
    vexExecICacheFlush(reinterpret_cast<void *>(page), 4096);
    return freeEntry;
}
