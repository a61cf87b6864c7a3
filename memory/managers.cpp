// Each thread's memory record (current heap and memory manager), the
// application's allocation entry points that go through the manager, and the
// heap properties.
#include "base/modules_state.h"
#include "base/thread_record.h"
#include "base/error_slots.h"
#include "exec/callbacks.h"
#include "exec/stack_switch.h"
#include "exec/thread_platform.h"
#include "exports_decl.h"
#include "memory/memory.h"

namespace {

// The manager's functions may be the application's own: they run as
// callbacks (lock given up, on the game stack).
void *callAllocate(vexMemoryAllocFunc fn, uint32_t size) { return vexCallbacksCall(fn, size); }
void *callReallocate(vexMemoryReallocFunc fn, void *ptr, uint32_t size) { return vexCallbacksCall(fn, ptr, size); }
void callFree(vexMemoryFreeFunc fn, void *ptr) { vexCallbacksCall(fn, ptr); }
// The defaults are runtime functions the application calls like any other,
// so it is given veneers that enter them through a call thunk.
void *veneer(void *fn, int32_t resultSize, int32_t fast, int32_t noLock) {
    return vexStackSwitchGetDynamicCallbackAddr(fn, static_cast<uint32_t>(resultSize), fast != 0, noLock != 0);
}

void memoryError(int32_t code, int32_t priority) { vexErrorSet_internal(VEX_MODULE_MEMORY, code, priority); }

// The three defaults as the application may call them, or false when a
// veneer cannot be had (the record is then unchanged).
bool installDefault(vexMemoryTLSRecord *r) {
    // Result size 8, neither fast nor without the lock.
    void *allocate = g_MemoryCalls.veneer(reinterpret_cast<void *>(&vexMallocBase), 8, 0, 0);
    void *reallocate = g_MemoryCalls.veneer(reinterpret_cast<void *>(&vexReallocBase), 8, 0, 0);
    void *release = g_MemoryCalls.veneer(reinterpret_cast<void *>(&vexFreeBase), 8, 0, 0);
    if (!allocate || !reallocate || !release) {
        memoryError(VEX_ERR_ARGUMENT, 2);
        return false;
    }
    r->allocate = reinterpret_cast<vexMemoryAllocFunc>(allocate);
    r->reallocate = reinterpret_cast<vexMemoryReallocFunc>(reallocate);
    r->free = reinterpret_cast<vexMemoryFreeFunc>(release);
    return true;
}

// The manager's functions run only once the module has started.
bool started() {
    if (vexDeviceIsInitialised(VEX_BIT_MEMORY)) return true;
    memoryError(VEX_ERR_NOT_AVAILABLE, 1);
    return false;
}

}  // namespace

vexMemoryCallSeams g_MemoryCalls = {callAllocate, callReallocate, callFree, veneer};

vexMemoryTLSRecord *vexMemoryGetTLS() {
    return static_cast<vexMemoryTLSRecord *>(vexThreadTLSGet_platform(vexMemoryGlobals.threadKey));
}

uint32_t vexMemoryCurrentHeap() {
    const vexMemoryTLSRecord *r = vexMemoryGetTLS();
    uint32_t heap = r ? static_cast<uint32_t>(r->currentHeap) : 0;
    return heap < kVexHeapCount ? heap : 0;
}

void vexMemoryInitTLS() {
    uint32_t key = vexMemoryGlobals.threadKey;
    if (key == 0) return;
    vexMemoryTLSRecord *r = vexMemoryGetTLS();
    if (!r) {
        // Without a record the thread's allocations through vexMalloc give
        // null; the message and the out-of-memory mark say why.
        r = static_cast<vexMemoryTLSRecord *>(vexMallocOS(sizeof(vexMemoryTLSRecord), 1));
        if (!r) return;
        if (vexThreadTLSSet_platform(key, r) != 0) {
            vexFreeOS(r);
            return;
        }
    }
    *r = {};
    installDefault(r);
}

void vexMemoryTermTLS() {
    vexMemoryTLSRecord *r = vexMemoryGetTLS();
    if (!r) return;
    *r = {};
    vexThreadTLSSet_platform(vexMemoryGlobals.threadKey, nullptr);
    vexFreeOS(r);
}

void vexMemoryInstallDefault() {
    if (vexMemoryTLSRecord *r = vexMemoryGetTLS()) installDefault(r);
}

extern "C" {

VEX_API void *vexMalloc(int32_t size) {
    if (!started()) return nullptr;
    const vexMemoryTLSRecord *r = vexMemoryGetTLS();
    if (!r || !r->allocate) return nullptr;
    return g_MemoryCalls.invokeAllocate(r->allocate, static_cast<uint32_t>(size));
}

VEX_API void *vexRealloc(void *ptr, int32_t size) {
    if (!started()) return nullptr;
    const vexMemoryTLSRecord *r = vexMemoryGetTLS();
    if (!r || !r->reallocate) return nullptr;
    return g_MemoryCalls.invokeReallocate(r->reallocate, ptr, static_cast<uint32_t>(size));
}

VEX_API void vexFree(void *ptr) {
    if (!started() || !ptr) return;
    const vexMemoryTLSRecord *r = vexMemoryGetTLS();
    if (r && r->free) g_MemoryCalls.invokeFree(r->free, ptr);
}

VEX_API int32_t vexMemoryGetInt(int32_t property) {
    uint32_t n = vexMemoryCurrentHeap();
    const vexHeapRecord &h = vexMemoryGlobals.heaps[n];
    switch (property) {
    case 0:
        return static_cast<int32_t>(n);
    case 1:
        return h.size;
    case 2:
        return vexMemoryGetFree(n);
    case 3:
        return h.size - vexMemoryGetFree(n);
    case 4:
        return vexMemoryGetLFB(n);
    case 5:
        return static_cast<int32_t>(h.flags);
    default:
        memoryError(VEX_ERR_ARGUMENT, 1);
        return -1;
    }
}

VEX_API vexResult vexMemorySetInt(int32_t property, int32_t value) {
    if (property != 0) {
        memoryError(VEX_ERR_ARGUMENT, 1);
        return 1;
    }
    if (static_cast<uint32_t>(value) >= kVexHeapCount) {
        memoryError(VEX_ERR_ARGUMENT, 2);
        return 1;
    }
    vexMemoryTLSRecord *r = vexMemoryGetTLS();
    if (!r) {
        memoryError(VEX_ERR_NOT_AVAILABLE, 1);
        return 1;
    }
    r->currentHeap = value;
    return 0;
}

VEX_API vexResult vexMemorySetUserMemMgr(const struct vexMemoryManager *manager) {
    if (manager && (!manager->allocate || !manager->reallocate || !manager->free)) {
        memoryError(VEX_ERR_ARGUMENT, 2);
        return 1;
    }
    vexMemoryTLSRecord *r = vexMemoryGetTLS();
    if (!r) {
        memoryError(VEX_ERR_NOT_AVAILABLE, 1);
        return 1;
    }
    if (!manager) return installDefault(r) ? 0 : 1;
    r->allocate = manager->allocate;
    r->reallocate = manager->reallocate;
    r->free = manager->free;
    return 0;
}

VEX_API vexResult vexMemoryGetUserMemMgr(struct vexMemoryManager *manager) {
    if (!manager) {
        memoryError(VEX_ERR_ARGUMENT, 2);
        return 1;
    }
    const vexMemoryTLSRecord *r = vexMemoryGetTLS();
    if (!r) {
        memoryError(VEX_ERR_NOT_AVAILABLE, 1);
        return 1;
    }
    manager->allocate = r->allocate;
    manager->reallocate = r->reallocate;
    manager->free = r->free;
    return 0;
}

}  // extern "C"
