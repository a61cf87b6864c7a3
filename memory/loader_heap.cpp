// The loader heap, the module's bootstrap and finalisation, and the funnel
// through which every message of the module is shown.
#include <cstdarg>
#include <cstring>
#include <mutex>

#include "device/debug.h"
#include "exec/thread_platform.h"
#include "exports_decl.h"
#include "loader/globals.h"
#include "memory/asan_poison.h"
#include "memory/dl_malloc.h"
#include "memory/memory.h"
#include "text/text.h"

namespace {

// The allocator object, then its region from the first 8-aligned address.
constexpr uint32_t kPieceSize = sizeof(DL_Malloc) + 8 + kVexLoaderHeapSize;

// Early users of the loader heap may race to bootstrap it.
std::mutex g_BootstrapLock;

// The first use bootstraps the heap. Null comes back only when that fails, and the next call then
// tries again.
DL_Malloc *loaderHeap() {
    DL_Malloc *heap = vexMemoryGlobals.loaderHeap.load(std::memory_order_acquire);
    if (heap || vexMemoryBootstrap() != 0) return heap;
    return vexMemoryGlobals.loaderHeap.load(std::memory_order_acquire);
}

// The lock is made by bootstrap, so both functions may be called only after the heap pointer was
// seen non-null.
void lockLoaderHeap() { vexThreadLockAcquire_platform(vexMemoryGlobals.loaderLock, kVexWaitForever); }
void unlockLoaderHeap() { vexThreadLockRelease_platform(vexMemoryGlobals.loaderLock); }

// The size of a segment the OS refused under the lock, to be reported once
// the lock is released (a message may take the loader heap itself).
uint32_t takeRefusedSegment(DL_Malloc *heap) {
    uint32_t refused = heap->refusedSegment;
    // Cleared so that one refusal is not reported again by a later call.
    heap->refusedSegment = 0;
    return refused;
}

void reportRefusedSegment(uint32_t refused) {
    if (refused) vexMemoryShow("Out of memory in vexMallocOS allocating %d bytes", static_cast<int32_t>(refused));
}

}  // namespace

void vexMemoryShow(const char *format, ...) {
    char text[512];
    va_list ap;
    va_start(ap, format);
    QyVsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // The finished text goes through "%s" so that a percent sign in it is not taken as a format.
    QyDebugErrorShow("%s", text);
    if (vexDebugIsDebuggerPresent()) vexMemoryDebugBreak_platform();
}

vexResult vexMemoryBootstrap() {
    if (vexMemoryGlobals.loaderHeap.load(std::memory_order_acquire)) return 0;
    std::lock_guard<std::mutex> hold(g_BootstrapLock);
    // Another thread may have finished the work while this one waited. The mutex already orders
    // the two, so a relaxed load is enough.
    if (vexMemoryGlobals.loaderHeap.load(std::memory_order_relaxed)) return 0;
    // Guarded blocks taken before the loader heap existed stay on the list.
    vexGuardedBlock *guarded = vexMemoryGlobals.guarded;
    uint8_t outOfMemory = vexMemoryGlobals.outOfMemory;
    vexInitGlobals(VEX_GLOBALS_MEMORY, &vexMemoryGlobals, sizeof vexMemoryGlobals);
    vexMemoryGlobals.guarded = guarded;
    vexMemoryGlobals.outOfMemory = outOfMemory;
    g_MemoryReport = vexMemoryShow;

    auto *piece = static_cast<uint8_t *>(vexMallocOS(static_cast<int32_t>(kPieceSize), 0));
    if (!piece) return 1;
    auto *heap = reinterpret_cast<DL_Malloc *>(piece);
    // Rounds up to the next multiple of 8: if the object ended at address 1004, the region would
    // start at 1008. The 8 extra bytes in kPieceSize cover the gap.
    uintptr_t region = (reinterpret_cast<uintptr_t>(piece) + sizeof(DL_Malloc) + 7) & ~uintptr_t{7};
    DL_Malloc_init(heap, reinterpret_cast<void *>(region), kVexLoaderHeapSize);
    heap->growable = 1;
    // Segments come from the OS at unrelated addresses, so the allocator must not expect new
    // memory to adjoin the old.
    DL_Malloc_setnoncontiguous(heap);
    uint32_t key = vexThreadTLSCreate_platform();
    vexThreadMutex_platform *lock = vexThreadLockCreate_platform();
    if (key == 0 || !lock) {
        if (key != 0) vexThreadTLSDestroy_platform(key);
        vexThreadLockDestroy_platform(lock);
        // The heap may have marked parts of the piece as off limits for AddressSanitizer; the
        // marks are lifted before the C library gets the memory back.
        vexUnpoison(piece, kPieceSize);
        vexFreeOS(piece);
        return 1;
    }
    vexMemoryGlobals.threadKey = key;
    vexMemoryGlobals.loaderLock = lock;
    // Stored last, with release order: a thread that sees the heap through an acquire load also
    // sees the key and the lock set above.
    vexMemoryGlobals.loaderHeap.store(heap, std::memory_order_release);
    return 0;
}

// Only the bootstrap lock is held, not the loader lock, so every user of the loader heap must be
// done by now. Without a heap the call does nothing.
void vexMemoryFinalise() {
    std::lock_guard<std::mutex> hold(g_BootstrapLock);
    DL_Malloc *heap = vexMemoryGlobals.loaderHeap.load(std::memory_order_acquire);
    if (!heap) return;
    // The heap object keeps track of its segments, so they go back before the piece that holds it.
    DL_Malloc_release_segments(heap);
    vexUnpoison(heap, kPieceSize);
    vexFreeOS(heap);
    vexThreadLockDestroy_platform(vexMemoryGlobals.loaderLock);
    vexThreadTLSDestroy_platform(vexMemoryGlobals.threadKey);
    vexFreeGlobals(VEX_GLOBALS_MEMORY, &vexMemoryGlobals, sizeof vexMemoryGlobals);
}

void *vexMallocLoader(uint32_t size) {
    DL_Malloc *heap = loaderHeap();
    void *p = nullptr;
    uint32_t refused = 0;
    if (heap) {
        lockLoaderHeap();
        p = DL_Malloc_malloc(heap, size);
        refused = takeRefusedSegment(heap);
        unlockLoaderHeap();
    }
    if (p) {
        // The block already belongs to this caller alone, so it is cleared after the lock is
        // released.
        std::memset(p, 0, size);
        return p;
    }
    // When the OS refused a segment, two messages appear: the segment's size first, then the size
    // the caller asked for.
    reportRefusedSegment(refused);
    vexMemoryShow("Internal out of memory in vex loader heap [alloc size = %d] [total=%d]", static_cast<int32_t>(size),
                  static_cast<int32_t>(kVexLoaderHeapSize));
    return nullptr;
}

void *vexReallocLoader(void *ptr, uint32_t size) {
    if (!ptr) return vexMallocLoader(size);
    DL_Malloc *heap = loaderHeap();
    if (!heap) return nullptr;
    lockLoaderHeap();
    // A usable size of 0 marks a pointer that is no live block. The test shares the lock with the
    // reallocation so that no other thread can free the block in between. Such a pointer gives
    // null without a message, and bytes gained by growth are not cleared here, unlike in
    // vexMallocLoader.
    bool live = DL_Malloc_usable_size(heap, ptr) != 0;
    void *p = live ? DL_Malloc_realloc(heap, ptr, size) : nullptr;
    uint32_t refused = takeRefusedSegment(heap);
    unlockLoaderHeap();
    if (live && !p) {
        reportRefusedSegment(refused);
        vexMemoryShow("Internal out of memory in vex loader heap [alloc size = %d]", static_cast<int32_t>(size));
    }
    return p;
}

void vexFreeLoader(void *ptr) {
    if (!ptr) return;
    // Read directly rather than through loaderHeap(), so that a free never bootstraps the module;
    // without a heap there is nothing to give back.
    DL_Malloc *heap = vexMemoryGlobals.loaderHeap.load(std::memory_order_acquire);
    if (!heap) return;
    lockLoaderHeap();
    DL_Malloc_free(heap, ptr);
    unlockLoaderHeap();
}
