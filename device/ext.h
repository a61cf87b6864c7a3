// The extension registry: named tables of functions an application asks for
// at run time. An extension starts the first time it is asked for (its
// zeroed globals, then its start function); its table is wrapped in call
// thunks the first time a running application receives it.
#pragma once

#include <atomic>
#include <cstdint>

#include "vex/types.h"

typedef int32_t (*vexExtInitFunc)(void);  // 1 means failure
typedef void (*vexExtTerminateFunc)(void);

// Bits of a function's flag word, as the call thunks read them.
constexpr uint32_t kVexExtFlagFast = 0x10;    // at most four argument words, fast thunk
constexpr uint32_t kVexExtFlagNoLock = 0x40;  // runs without the global lock

struct vexExtension {
    uint32_t hash;
    uint8_t initialised;
    uint8_t initFailed;
    const char *name;  // as registered, not copied
    vexExtInitFunc initFunction;
    vexExtTerminateFunc terminateFunction;
    void **functions;  // the registry's copy (loader heap)
    uint32_t *flags;   // one word per function, or null (loader heap)
    uint32_t tableSize;
    uint8_t thunked;
    std::atomic<int32_t> errorCode;  // written by functions that run without the lock
    std::atomic<int32_t> errorPriority;
    void *globals;     // OS memory
    int32_t globalsSize;
};

constexpr int32_t kVexMaxExtensions = 64;

struct vexExtGlobalsRecord {
    void *debugHeap;  // a guarded block
    int32_t extensionCount;
    vexExtension extensions[kVexMaxExtensions];
};
extern vexExtGlobalsRecord vexExtGlobals;

// The hash of a name: djb2 over signed bytes with A-Z folded to a-z. It is
// also the extension's module number for error codes.
uint32_t vexExtHashName(const char *name);

// Records an extension (the 65th and later are ignored; one whose tables
// cannot be copied is not recorded). flags may be null. The first
// registration of a name is the one lookups find.
void vexExtRegister(const char *name, void *const *functions, uint32_t tableSize, const uint32_t *flags,
                    vexExtInitFunc init, vexExtTerminateFunc terminate, int32_t globalsSize);
// Starts the extension if needed, wraps its table once an application runs
// and copies size bytes of it to dest (none for a null dest): 0, or 1 with
// an error of module 24 (none when the extension could not start).
vexResult vexExtGetHash_internal(const char *name, uint32_t hash, void *dest, uint32_t size);
bool vexExtIsInitialised(uint32_t hash);
void *vexExtGlobalsGet(uint32_t hash);
vexExtension *vexExtLookup(uint32_t hash);
void vexExtReadConfig();

// Test seams.
// The registry is started anew for every image and registers the built-in
// extensions each time, so an extension of a test's own must be registered
// at every start too: when set, this runs at the end of vexExtInit, after
// the built-ins (null otherwise).
extern void (*g_ExtInitHook)(void);
// What wraps each function of a table for a running application (by
// default vexStackSwitchGetDynamicCallbackAddr): fast and noLock come from
// the function's flag word.
extern void *(*g_ExtWrap)(void *fn, uint32_t resultSize, bool fast, bool noLock);
