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
    void *globals;
    int32_t globalsSize;
};

constexpr int32_t kVexMaxExtensions = 64;

struct vexExtGlobalsRecord {
    void *debugHeap;
    int32_t extensionCount;
    vexExtension extensions[kVexMaxExtensions];
};
extern vexExtGlobalsRecord vexExtGlobals;

// The hash of a name: djb2 over signed bytes with A-Z folded to a-z.
uint32_t vexExtHashName(const char *name);

// Records an extension (the 65th and later are ignored; one whose tables
// cannot be copied is not recorded). flags may be null.
void vexExtRegister(const char *name, void *const *functions, uint32_t tableSize, const uint32_t *flags,
                    vexExtInitFunc init, vexExtTerminateFunc terminate, int32_t globalsSize);
vexResult vexExtGetHash_internal(const char *name, uint32_t hash, void *dest, uint32_t size);
bool vexExtIsInitialised(uint32_t hash);
void *vexExtGlobalsGet(uint32_t hash);
vexExtension *vexExtLookup(uint32_t hash);
void vexExtReadConfig();
