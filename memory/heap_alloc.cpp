// Allocation in the application heaps: vexMallocBase, vexReallocBase and
// vexFreeBase, the heaps' statistics, and the record of what OS_DIRECT heaps
// handed out. The heaps take no lock: application calls come under the
// global lock.
#include <cstring>

#include "base/error_slots.h"
#include "exports_decl.h"
#include "memory/dl_malloc.h"
#include "memory/memory.h"
#include "memory/stack_allocator.h"
#include "text/text.h"

namespace {

void memoryError(int32_t code, int32_t priority) { vexErrorSet_internal(VEX_MODULE_MEMORY, code, priority); }

bool quiet(uint32_t heap) { return (vexMemoryGlobals.heaps[heap].flags & VEX_HEAP_NO_MSG_ON_FAIL) != 0; }

// Blocks OS_DIRECT heaps handed out, by address, so that a pass-through heap
// frees and resizes only its own: an open-addressing table in OS memory.
struct OSDirectEntry {
    // Null marks an empty slot and ends a probe, so removing an entry has to close the gap it
    // leaves.
    void *ptr;
    // The heap that was current when the block was allocated; a resize reports its failure against
    // this heap.
    uint32_t heap;
};
struct OSDirectTable {
    OSDirectEntry *slots;
    uint32_t capacity;  // a power of two, or 0
    uint32_t count;     // at most half the capacity
};
// Starts out zeroed, so capacity 0 means that there is no table yet and lookups return before
// touching slots.
OSDirectTable g_OSDirect;

// The shift drops the low three address bits, and the multiplication mixes the rest into the upper
// half, which is then masked. The mask works only for a power of two, so capacity must not be 0.
uint32_t homeSlot(const void *ptr, uint32_t capacity) {
    uint64_t h = (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(ptr)) >> 3) * 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(h >> 32) & (capacity - 1);
}

// The probe ends because at least half the slots are empty. The returned pointer holds only until
// the next recordHandedOut or forget, which may move entries.
OSDirectEntry *findHandedOut(const void *ptr) {
    OSDirectTable &t = g_OSDirect;
    if (t.capacity == 0) return nullptr;
    for (uint32_t i = homeSlot(ptr, t.capacity);; i = (i + 1) & (t.capacity - 1)) {
        if (t.slots[i].ptr == ptr) return &t.slots[i];
        if (!t.slots[i].ptr) return nullptr;
    }
}

// Does not look for duplicates or check for room: the caller guarantees a free slot and a new
// address.
void place(OSDirectTable &t, void *ptr, uint32_t heap) {
    uint32_t i = homeSlot(ptr, t.capacity);
    while (t.slots[i].ptr) i = (i + 1) & (t.capacity - 1);
    t.slots[i] = {ptr, heap};
    ++t.count;
}

bool recordHandedOut(void *ptr, uint32_t heap) {
    OSDirectTable &t = g_OSDirect;
    // Grows before the table would be more than half full. With 64 slots the 32nd entry still fits
    // (64 > 64 is false), while the 33rd (66 > 64) doubles the table to 128. An empty table (2 >
    // 0) starts at 64.
    if ((t.count + 1) * 2 > t.capacity) {
        uint32_t capacity = t.capacity ? t.capacity * 2 : 64;
        uint64_t bytes = uint64_t{capacity} * sizeof(OSDirectEntry);
        auto *slots = bytes <= INT32_MAX ? static_cast<OSDirectEntry *>(vexMallocOS(static_cast<int32_t>(bytes), 0)) : nullptr;
        if (!slots) return false;
        std::memset(slots, 0, static_cast<size_t>(bytes));
        // The count starts at 0 because place counts each entry again as it rehashes it for the
        // new mask. The old table stays intact until all are copied.
        OSDirectTable grown = {slots, capacity, 0};
        for (uint32_t i = 0; i < t.capacity; ++i)
            if (t.slots[i].ptr) place(grown, t.slots[i].ptr, t.slots[i].heap);
        vexFreeOS(t.slots);
        t = grown;
    }
    place(t, ptr, heap);
    return true;
}

// Backward-shift deletion keeps every later entry reachable from its home.
void forget(OSDirectEntry *e) {
    OSDirectTable &t = g_OSDirect;
    uint32_t mask = t.capacity - 1;
    uint32_t hole = static_cast<uint32_t>(e - t.slots);
    t.slots[hole].ptr = nullptr;
    --t.count;
    for (uint32_t j = (hole + 1) & mask; t.slots[j].ptr; j = (j + 1) & mask) {
        uint32_t home = homeSlot(t.slots[j].ptr, t.capacity);
        // Both distances are measured backwards from j, and the mask makes them wrap round the
        // end. An entry moves only if the hole is not before its home. With the hole at 5 and j at
        // 7, home 4 gives 3 >= 2 and moves; home 6 gives 1 >= 2 and stays, since a probe from 6
        // would never see slot 5.
        if (((j - home) & mask) >= ((j - hole) & mask)) {
            t.slots[hole] = t.slots[j];
            t.slots[j].ptr = nullptr;
            hole = j;
        }
    }
}

void *osDirectAllocate(uint32_t heap, uint32_t size) {
    void *p = vexMallocOS(static_cast<int32_t>(size), 0);  // sizes above 2^31 read as negative and fail
    // A block without a record could be neither resized nor freed later, so it goes back at once.
    if (p && !recordHandedOut(p, heap)) {
        vexFreeOS(p);
        p = nullptr;
    }
    return p;
}

void *reallocFailed(uint32_t heap, uint32_t size) {
    memoryError(VEX_MEMORY_ERR_NO_MEMORY, 2);
    if (!quiet(heap))
        vexMemoryShow("vex vexReallocBase failed on heap %d allocating %d bytes (%d free, %d LFB)", static_cast<int32_t>(heap),
                      static_cast<int32_t>(size), vexMemoryGetFree(heap), vexMemoryGetLFB(heap));
    return nullptr;
}

}  // namespace

int32_t vexMemoryGetFree(uint32_t heap) {
    if (heap >= kVexHeapCount) {
        memoryError(VEX_ERR_ARGUMENT, 2);
        return 0;
    }
    const vexHeapRecord &h = vexMemoryGlobals.heaps[heap];
    // Counts free chunks, the top and the part of the region not yet taken, so the sum may be far
    // more than a single block can get.
    if (h.allocator) return static_cast<int32_t>(h.allocator->size - DL_Malloc_mallinfo(h.allocator).inUse);
    if (h.stack) return static_cast<int32_t>(vexStackFreeBytes(h.stack));
    return 0;
}

int32_t vexMemoryGetLFB(uint32_t heap) {
    if (heap >= kVexHeapCount) {
        memoryError(VEX_ERR_ARGUMENT, 2);
        return 0;
    }
    const vexHeapRecord &h = vexMemoryGlobals.heaps[heap];
    int64_t largest = 0;
    if (h.allocator) {
        // Unmerged neighbours in the fast bins would make the largest block look too small. This
        // query therefore rearranges the heap's free chunks.
        DL_Malloc_malloc_consolidate(h.allocator);
        DL_MallocInfo info = DL_Malloc_mallinfo(h.allocator);
        // The top must keep 16 bytes, and every block 4 bytes of header.
        largest = int64_t{info.topSize} - 16;
        // A binned chunk can be used whole, so the 16 bytes come off the top only. A top of 1000
        // and a largest free chunk of 900 give 984, then 980 after the header.
        if (info.largestFree > largest) largest = info.largestFree;
        largest -= 4;
    } else if (h.stack) {
        largest = int64_t{vexStackFreeBytes(h.stack)} - 8;
    }
    return largest > 0 ? static_cast<int32_t>(largest) : 0;
}

// Frees blocks the application still holds as well, so their pointers are dead afterwards. The
// reset table can be filled again from capacity 0.
void vexMemoryReleaseOSDirect() {
    OSDirectTable &t = g_OSDirect;
    for (uint32_t i = 0; i < t.capacity; ++i) vexFreeOS(t.slots[i].ptr);
    vexFreeOS(t.slots);
    t = {};
}

extern "C" {

// Serves the current heap by its kind. A failed attempt of any kind falls through to the shared
// out-of-memory report, while a heap that was never created gets its own error.
VEX_API void *vexMallocBase(uint32_t size) {
    uint32_t n = vexMemoryCurrentHeap();
    const vexHeapRecord &h = vexMemoryGlobals.heaps[n];
    if (h.flags & VEX_HEAP_OS_DIRECT) {
        if (void *p = osDirectAllocate(n, size)) return p;
        if (!quiet(n)) vexMemoryShow("Out of memory in vexMallocOS allocating %d bytes", static_cast<int32_t>(size));
        vexMemoryGlobals.outOfMemory = 1;
    } else if (h.allocator) {
        if (void *p = DL_Malloc_malloc(h.allocator, size)) return p;
    } else if (h.stack) {
        if (void *p = vexStackAlloc(h.stack, size)) return p;
    } else {
        memoryError(VEX_MEMORY_ERR_HEAP_STATE, 2);
        if (!quiet(n))
            vexMemoryShow("vexMallocBase [%d bytes] failed because heap %d is not created", static_cast<int32_t>(size),
                          static_cast<int32_t>(n));
        return nullptr;
    }
    memoryError(VEX_MEMORY_ERR_NO_MEMORY, 2);
    if (quiet(n)) return nullptr;
    char key[16];
    if (n == 0) QyStrCopy(key, "MemSize", sizeof key);
    else QySnprintf(key, sizeof key, "MemSize%u", n);
    vexMemoryShow("Heap %d out of memory. Allocating %d bytes but only %d available (%d LFB). \n"
                  "Increase kvf setting [vex] %s (current value is %d).",
                  static_cast<int32_t>(n), static_cast<int32_t>(size), vexMemoryGetFree(n), vexMemoryGetLFB(n), key,
                  h.size);
    return nullptr;
}

// The block stays in the heap that owns it, whichever heap is current; only a null pointer uses
// the current one.
VEX_API void *vexReallocBase(void *ptr, uint32_t size) {
    if (!ptr) return vexMallocBase(size);
    OSDirectEntry *handedOut = findHandedOut(ptr);
    for (uint32_t n = 0; n < kVexHeapCount; ++n) {
        const vexHeapRecord &h = vexMemoryGlobals.heaps[n];
        if (h.allocator && DL_Malloc_owns(h.allocator, ptr)) {
            // Inside the region but no block of it: as foreign as any.
            if (DL_Malloc_usable_size(h.allocator, ptr) == 0) break;
            if (void *p = DL_Malloc_realloc(h.allocator, ptr, size)) return p;
            return reallocFailed(n, size);
        }
        if (h.stack && vexStackOwns(h.stack, ptr)) {
            if (void *p = vexStackRealloc(h.stack, ptr, size)) return p;
            return reallocFailed(n, size);
        }
        if (handedOut && handedOut->heap == n) {
            void *p = vexReallocOS(ptr, static_cast<int32_t>(size), 0);
            if (!p) {
                vexMemoryShow("Out of memory in vexReallocOS allocating %d bytes", static_cast<int32_t>(size));
                return reallocFailed(n, size);
            }
            // A moved block needs a new record, because its slot depends on the address. If the
            // resize failed, the old record is still in place.
            if (p != ptr) {
                forget(handedOut);
                // Cannot fail: the table just lost an entry.
                recordHandedOut(p, n);
            }
            return p;
        }
    }
    memoryError(VEX_MEMORY_ERR_FOREIGN_POINTER, 2);
    if (!vexMemoryGlobals.noMessage) vexMemoryShow("Invalid pointer %p passed to vexReallocBase", ptr);
    return nullptr;
}

VEX_API void vexFreeBase(void *ptr) {
    if (!ptr) return;
    for (const vexHeapRecord &h : vexMemoryGlobals.heaps) {
        if (h.allocator && DL_Malloc_owns(h.allocator, ptr)) {
            // DL_Malloc_free would ignore such a pointer silently; leaving the loop lets it reach
            // the message below.
            if (DL_Malloc_usable_size(h.allocator, ptr) == 0) break;
            DL_Malloc_free(h.allocator, ptr);
            return;
        }
        if (h.stack && vexStackOwns(h.stack, ptr)) {
            vexStackFree(h.stack, ptr);
            return;
        }
    }
    if (OSDirectEntry *e = findHandedOut(ptr)) {
        // The record must go with the block, or a later allocation at the same address would be
        // entered twice.
        forget(e);
        vexFreeOS(ptr);
        return;
    }
    vexMemoryShow("Invalid pointer %p passed to vexFreeBase", ptr);
}

}  // extern "C"
