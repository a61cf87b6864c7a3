// The extension registry: registration, lookup by hash, the lazy start, the
// one-time wrapping of a table in call thunks, and the error slots it lends
// to the error layer.
#include <cstring>

#include "base/error_slots.h"
#include "base/thread_record.h"
#include "device/device.h"
#include "device/ext.h"
#include "device/modules.h"
#include "device/standin.h"
#include "exec/stack_switch.h"
#include "exec/thread.h"
#include "net/socket.h"
#include "exports_decl.h"
#include "loader/globals.h"
#include "memory/memory.h"

vexExtGlobalsRecord vexExtGlobals;
void (*g_ExtInitHook)(void) = nullptr;
void *(*g_ExtWrap)(void *fn, uint32_t resultSize, bool fast, bool noLock) = vexStackSwitchGetDynamicCallbackAddr;

namespace {

vexExtGlobalsRecord &G = vexExtGlobals;

void extError(int32_t code) { vexErrorSet_internal(VEX_MODULE_EXT, code, 1); }

// The error layer reaches an extension's slots through this. Records are
// only appended while the module starts, before any application thread
// runs, so reading the count and hashes here needs no lock; the slots
// themselves are atomic.
bool findSlots(uint32_t hash, std::atomic<int32_t> **code, std::atomic<int32_t> **priority) {
    vexExtension *e = vexExtLookup(hash);
    if (!e) return false;
    *code = &e->errorCode;
    *priority = &e->errorPriority;
    return true;
}

// An empty record (it holds atomics, so it is cleared field by field).
void clearRecord(vexExtension *e) {
    e->hash = 0;
    e->initialised = 0;
    e->initFailed = 0;
    e->name = nullptr;
    e->initFunction = nullptr;
    e->terminateFunction = nullptr;
    e->functions = nullptr;
    e->flags = nullptr;
    e->tableSize = 0;
    e->thunked = 0;
    e->errorCode.store(0);
    e->errorPriority.store(0);
    e->globals = nullptr;
    e->globalsSize = 0;
}

// Gives back everything a record holds and clears it.
void releaseRecord(vexExtension *e) {
    if (e->globals) vexFreeOS(e->globals);
    vexFreeLoader(e->functions);
    vexFreeLoader(e->flags);
    clearRecord(e);
}

// The extension's globals and its start function; false when it cannot
// start, which it then never will.
bool start(vexExtension *e) {
    if (e->globalsSize != 0) {
        e->globals = vexMallocOS(e->globalsSize, 1);
        if (!e->globals) {
            e->initFailed = 1;
            return false;
        }
        std::memset(e->globals, 0, static_cast<size_t>(e->globalsSize));
    }
    if (e->initFunction && e->initFunction() == 1) {
        if (e->globals) vexFreeOS(e->globals);
        e->globals = nullptr;
        e->initFailed = 1;
        return false;
    }
    e->initialised = 1;
    return true;
}

// The application calls the table's functions the way it calls exports,
// so each goes behind a thunk of its kind. Only a running application at
// its own call level gets wrapped addresses: the loader's own lookups keep
// the raw pointers, and the next lookup tries again.
void wrap(vexExtension *e) {
    if (e->thunked || !vexDeviceGlobals.appRunning.load()) return;
    // A thread without a device record runs no application code.
    const vexDeviceTLSRecord *t = vexDeviceGetTLS();
    if (!t || t->internalDepth != 0) return;
    uint32_t n = e->tableSize / sizeof(void *);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t f = e->flags ? e->flags[i] : 0;
        e->functions[i] = g_ExtWrap(e->functions[i], 8, (f & kVexExtFlagFast) != 0, (f & kVexExtFlagNoLock) != 0);
    }
    e->thunked = 1;
}

}  // namespace

uint32_t vexExtHashName(const char *name) {
    uint32_t h = 5381;
    for (; *name != '\0'; ++name) {
        int32_t c = static_cast<int8_t>(*name);
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        h = h * 33u + static_cast<uint32_t>(c);
    }
    return h;
}

int32_t vexExtInit() {
    vexMemoryBootstrap();
    vexInitGlobals(VEX_GLOBALS_EXT, &G, sizeof G);
    vexErrorSetExtensionSlotFinder(findSlots);
    if (G.extensionCount != 0) return 0;
    VEX_STANDIN("\"vexLibrary\", \"vexVFS\", \"vexSoundRecord\", \"vexDebugHeap\", \"vexOSExec\", "
                "\"vexOSReadString\", the payment bridge and \"vexTest\" register around the thread and socket-option "
                "extensions, in that order");
    vexThreadRegisterExt();
    vexSocketOptRegisterExt();
    if (g_ExtInitHook) g_ExtInitHook();
    return 0;
}

void vexExtTerminate() {
    for (int32_t i = 0; i < G.extensionCount; ++i) {
        vexExtension *e = &G.extensions[i];
        if (e->initialised && e->terminateFunction) e->terminateFunction();
    }
    // Every record gives back its globals and its copies of the tables, or
    // each image's start would leave another set behind.
    for (int32_t i = 0; i < G.extensionCount; ++i) releaseRecord(&G.extensions[i]);
    G.extensionCount = 0;
    vexErrorSetExtensionSlotFinder(nullptr);
    if (G.debugHeap) vexFreeOSGuarded(G.debugHeap);
    G.debugHeap = nullptr;
    vexFreeGlobals(VEX_GLOBALS_EXT, &G, sizeof G);
}

void vexExtReadConfig() {}

void vexExtRegister(const char *name, void *const *functions, uint32_t tableSize, const uint32_t *flags,
                    vexExtInitFunc init, vexExtTerminateFunc terminate, int32_t globalsSize) {
    if (!name || G.extensionCount >= kVexMaxExtensions) return;
    // One flag word per function: as many bytes as the table on the
    // target, half as many where pointers are 64-bit.
    uint32_t flagBytes = tableSize / sizeof(void *) * sizeof(uint32_t);
    void **fnCopy = static_cast<void **>(vexMallocLoader(tableSize));
    if (!fnCopy) return;
    uint32_t *flagCopy = nullptr;
    if (flags) {
        // A table without its flags would be called through the wrong
        // thunks: without both copies nothing is recorded.
        flagCopy = static_cast<uint32_t *>(vexMallocLoader(flagBytes));
        if (!flagCopy) {
            vexFreeLoader(fnCopy);
            return;
        }
        std::memcpy(flagCopy, flags, flagBytes);
    }
    if (tableSize) std::memcpy(fnCopy, functions, tableSize);
    vexExtension *e = &G.extensions[G.extensionCount];
    clearRecord(e);
    e->hash = vexExtHashName(name);
    e->name = name;
    e->initFunction = init;
    e->terminateFunction = terminate;
    e->functions = fnCopy;
    e->flags = flagCopy;
    e->tableSize = tableSize;
    e->globalsSize = globalsSize;
    ++G.extensionCount;
}

vexExtension *vexExtLookup(uint32_t hash) {
    for (int32_t i = 0; i < G.extensionCount; ++i) {
        if (G.extensions[i].hash == hash) return &G.extensions[i];
    }
    return nullptr;
}

vexResult vexExtGetHash_internal(const char *, uint32_t hash, void *dest, uint32_t size) {
    if (dest && size == 0) {
        extError(VEX_ERR_ARGUMENT);
        return 1;
    }
    vexExtension *e = vexExtLookup(hash);
    if (!e) {
        extError(VEX_ERR_NOT_FOUND);
        return 1;
    }
    if (e->initFailed) return 1;
    if (!e->initialised && !start(e)) return 1;
    wrap(e);
    if (e->tableSize < size) {
        extError(VEX_ERR_ARGUMENT);
        return 1;
    }
    if (dest) std::memcpy(dest, e->functions, size);
    return 0;
}

bool vexExtIsInitialised(uint32_t hash) {
    const vexExtension *e = vexExtLookup(hash);
    return e && e->initialised;
}

void *vexExtGlobalsGet(uint32_t hash) {
    vexExtension *e = vexExtLookup(hash);
    return e && e->globalsSize != 0 ? e->globals : nullptr;
}

extern "C" {

vexResult vexExtGet(const char *name, void *dest, uint32_t size) {
    if (!name) {
        extError(VEX_ERR_ARGUMENT);
        return 1;
    }
    return vexExtGetHash_internal(name, vexExtHashName(name), dest, size);
}

vexResult vexExtGetHash(uint32_t hash, void *dest, uint32_t size) {
    return vexExtGetHash_internal(nullptr, hash, dest, size);
}

}  // extern "C"
