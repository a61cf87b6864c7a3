// The application heaps: their settings, start-up and end, creation and
// destruction.
#include <cstring>

#include "config/config.h"
#include "base/error_slots.h"
#include "exports_decl.h"
#include "memory/dl_malloc.h"
#include "memory/memory.h"
#include "memory/stack_allocator.h"
#include "text/text.h"

// Start-up reads a size and flags for each heap through the function pointers below, creates the
// heaps that have a size and are not inactive, then checks that the OS can still give some memory.
// A live heap is one guarded block: the allocator's own record first, then the region it hands
// out. The records in vexMemoryGlobals.heaps are the shared state, and a set allocator or stack
// pointer is what makes a heap count as live. Creation refuses a live heap and destruction refuses
// one that is not.
vexMemoryConfigSeams g_MemoryConfig = {vexConfigGetInt2, vexConfigGetString2, vexConfigGetBool};

namespace {

constexpr int32_t kProbeBytes = 70000;

void memoryError(int32_t code, int32_t priority) { vexErrorSet_internal(VEX_MODULE_MEMORY, code, priority); }

// Sizes are rounded up to 4 in 64 bits, so that a value near the top of the
// 32-bit range cannot wrap.
int64_t round4(int32_t value) { return (int64_t{value} + 3) & ~int64_t{3}; }

// A setting of 10 gives 12. Heap 0 falls back to the plain "MemSize" key only when "MemSize0"
// cannot be read; a "MemSize0" of 0 or less goes straight to the default.
int32_t configuredSize(uint32_t heap) {
    char key[16];
    QySnprintf(key, sizeof key, "MemSize%u", heap);
    int32_t value = 0;
    int64_t size = 0;
    if (g_MemoryConfig.getInt2("VEX", "CORE", key, &value) == 0) size = round4(value);
    else if (heap == 0 && g_MemoryConfig.getInt2("VEX", "CORE", "MemSize", &value) == 0) size = round4(value);
    // Heaps 1 to 6 have no default, so without a setting they stay at 0 and start-up passes over
    // them.
    if (size <= 0) size = heap == 0 ? kVexHeap0DefaultSize : heap == 7 ? kVexHeap7DefaultSize : 0;
    // Larger sizes could never be had; creating the heap then says so.
    if (size > kVexHeapSizeLimit) size = kVexHeapSizeLimit;
    return static_cast<int32_t>(size);
}

void invalidFlag(const char *word, void *key) {
    vexMemoryShow("Invalid flag %s in %s setting", word, static_cast<const char *>(key));
}

// A setting that cannot be read means no flags. The key travels as the parser's context so that
// invalidFlag can name the setting at fault.
uint32_t configuredFlags(uint32_t heap) {
    char key[16];
    QySnprintf(key, sizeof key, "MemFlags%u", heap);
    char value[kVexConfigResultSize];
    if (g_MemoryConfig.getString2("VEX", "CORE", key, value) != 0) return 0;
    value[sizeof value - 1] = '\0';
    return vexMemoryParseHeapFlags(value, invalidFlag, key);
}

// The sum is made in 64 bits and stops at INT32_MAX, so repeated creation cannot turn the total
// negative.
void addToHeapTotal(int32_t size) {
    int64_t total = int64_t{vexMemoryGlobals.heapTotal} + size;
    vexMemoryGlobals.heapTotal = total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

// Gives a live heap's block back; the record keeps its size and flags.
void releaseHeap(vexHeapRecord &h) {
    vexFreeOSGuarded(h.block);
    h.block = nullptr;
    h.allocator = nullptr;
    h.stack = nullptr;
    // Creation clears this flag again; with the size and other flags kept, the heap can be made
    // anew just as it was configured.
    h.flags |= VEX_HEAP_INACTIVE;
}

// The heap must be live: without an allocator, the stack pointer is followed unchecked.
bool heapInUse(const vexHeapRecord &h) {
    // A fresh Lea heap already counts a few bytes of its own.
    if (h.allocator) return DL_Malloc_mallinfo(h.allocator).inUse > 4;
    return h.stack->top != h.stack->start;
}

}  // namespace

uint32_t vexMemoryParseHeapFlags(const char *text, void (*unknown)(const char *word, void *context), void *context) {
    static const struct {
        const char *name;
        uint32_t flag;
    } kNames[] = {
        {"NO_MSG_ON_FAIL", VEX_HEAP_NO_MSG_ON_FAIL},
        {"USE_STACK_ALLOCATOR", VEX_HEAP_USE_STACK_ALLOCATOR},
        {"INACTIVE", VEX_HEAP_INACTIVE},
        {"OS_DIRECT", VEX_HEAP_OS_DIRECT},
    };
    uint32_t flags = 0;
    if (!text) return 0;
    // A word runs to the next separator, blanks before it included; reading
    // stops at a word with no separator after it.
    for (const char *p = text;;) {
        char word[128], separators[8];
        int used = 0;
        // For "INACTIVE,OS_DIRECT" the first round reads two fields and sets used to 9, the second
        // reads one field and ends the loop, giving 4 | 8 = 12. Empty text or a leading separator
        // yields no word and stops at once.
        int fields = QySscanf(p, " %127[^,|] %7[,|] %n", word, separators, &used);
        if (fields < 1) break;
        bool known = false;
        for (const auto &n : kNames) {
            if (QyStrCaseCmp(word, n.name) == 0) {
                flags |= n.flag;
                known = true;
            }
        }
        if (!known && unknown) unknown(word, context);
        // With one field, %n was never reached and used is still 0; going on would read the same
        // word for ever.
        if (fields < 2) break;
        p += used;
    }
    return flags;
}

// Bootstrap has to come first, since it sets up the module's record and the thread key that
// vexMemoryInitTLS needs.
int32_t vexMemoryInit() {
    if (vexMemoryBootstrap() != 0) return 1;
    vexMemoryGlobalsRecord &g = vexMemoryGlobals;
    std::memset(g.heaps, 0, sizeof g.heaps);
    g.noMessage = g_MemoryConfig.getBool("MemNoMsgOnFail", 0);
    bool failed = false;
    for (uint32_t n = 0; n < kVexHeapCount && !failed; ++n) {
        vexHeapRecord &h = g.heaps[n];
        h.size = configuredSize(n);
        h.flags = configuredFlags(n);
        if (g.noMessage) h.flags |= VEX_HEAP_NO_MSG_ON_FAIL;
        // A heap left out here keeps its size and flags, so vexMemoryHeapCreate can still make it
        // later.
        if (h.size > 0 && !(h.flags & VEX_HEAP_INACTIVE)) failed = vexMemoryHeapCreate_internal(n, 0) != 0;
    }
    if (!failed) {
        // The block is given back at once; it only proves that the heaps have not used up the OS
        // memory the rest of the runtime will want.
        void *probe = vexMallocOS(kProbeBytes, 0);
        failed = probe == nullptr;
        vexFreeOS(probe);
    }
    if (failed) {
        // The module counts as not started, so nothing would end it: the
        // heaps made so far go back now.
        for (vexHeapRecord &h : g.heaps)
            if (h.block) releaseHeap(h);
        return 1;
    }
    vexMemoryInitTLS();
    return 0;
}

// Heaps go without the in-use check, so blocks the application still holds go with them. The
// thread's record is found through the thread key, so this must run before vexMemoryFinalise
// destroys the key.
void vexMemoryTerminate() {
    for (uint32_t n = 0; n < kVexHeapCount; ++n) vexMemoryHeapDestroy(n, 0);
    vexMemoryReleaseOSDirect();
    vexMemoryTermTLS();
}

vexResult vexMemoryHeapCreate_internal(uint32_t heap, int32_t show) {
    if (heap >= kVexHeapCount) {
        memoryError(VEX_ERR_ARGUMENT, 2);
        return 1;
    }
    vexHeapRecord &h = vexMemoryGlobals.heaps[heap];
    if (h.allocator || h.stack) {
        memoryError(VEX_MEMORY_ERR_HEAP_STATE, 1);
        return 1;
    }
    // Such a heap gets neither allocator nor block, so creating it twice succeeds both times.
    if (h.flags & VEX_HEAP_OS_DIRECT) {
        h.flags &= ~VEX_HEAP_INACTIVE;
        return 0;
    }
    addToHeapTotal(h.size);
    bool stack = (h.flags & VEX_HEAP_USE_STACK_ALLOCATOR) != 0;
    uint64_t record = stack ? sizeof(vexStackAllocator) : sizeof(DL_Malloc);
    uint32_t size = h.size > 0 ? static_cast<uint32_t>(h.size) : 0;
    // The 8 spare bytes pay for aligning the region. With a record of 100 bytes in an 8-aligned
    // block, the region starts at 104 and ends at 104 + size, within the 108 + size asked for. The
    // sum is 64-bit, so a heap at the size limit exceeds INT32_MAX here instead of wrapping.
    uint64_t bytes = size + record + 8;
    void *block = nullptr;
    if (bytes <= INT32_MAX) {
        char name[16];
        QySnprintf(name, sizeof name, "heap%u", heap);
        block = vexMallocOSGuarded(static_cast<int32_t>(bytes), name, 0);
    } else {
        // No OS call is made on this path, so the mark that a failed one would set is set by hand.
        vexMemoryGlobals.outOfMemory = 1;
    }
    if (!block) {
        if (show)
            vexMemoryShow("Out of system memory creating game heap %d [%d bytes] (%d bytes free)", static_cast<int32_t>(heap),
                          h.size, vexDeviceGetInt(6));
        memoryError(VEX_MEMORY_ERR_NO_MEMORY, 2);
        return 1;
    }
    // Fresh pages are zero already; clearing them would only commit them.
    auto *area = reinterpret_cast<void *>((reinterpret_cast<uintptr_t>(block) + record + 7) & ~uintptr_t{7});
    if (stack) {
        h.stack = static_cast<vexStackAllocator *>(block);
        vexStackInit(h.stack, area, size);
    } else {
        h.allocator = static_cast<DL_Malloc *>(block);
        DL_Malloc_init(h.allocator, area, size);
    }
    h.block = block;
    h.flags &= ~VEX_HEAP_INACTIVE;
    return 0;
}

extern "C" {

VEX_API vexResult vexMemoryHeapCreate(uint32_t heap) {
    // The range is checked here as well because the flags are read from the array before the inner
    // function runs.
    if (heap >= kVexHeapCount) {
        memoryError(VEX_ERR_ARGUMENT, 2);
        return 1;
    }
    return vexMemoryHeapCreate_internal(heap, !(vexMemoryGlobals.heaps[heap].flags & VEX_HEAP_NO_MSG_ON_FAIL));
}

VEX_API vexResult vexMemoryHeapDestroy(uint32_t heap, int32_t check) {
    if (heap >= kVexHeapCount) {
        memoryError(VEX_ERR_ARGUMENT, 2);
        return 1;
    }
    vexHeapRecord &h = vexMemoryGlobals.heaps[heap];
    if (!h.allocator && !h.stack) {
        memoryError(VEX_MEMORY_ERR_HEAP_STATE, 2);
        return 1;
    }
    // A non-zero check refuses a heap with live allocations. The silence flag drops only the
    // message; the error is recorded either way.
    if (check && heapInUse(h)) {
        if (!(h.flags & VEX_HEAP_NO_MSG_ON_FAIL))
            vexMemoryShow("Attempt to destroy non-empty heap %d (%d bytes used)", static_cast<int32_t>(heap),
                          h.size - vexMemoryGetFree(heap));
        memoryError(VEX_MEMORY_ERR_HEAP_STATE, 2);
        return 1;
    }
    releaseHeap(h);
    return 0;
}

// The address is the start of the block, where the allocator's record lies, not the first byte
// handed out. An OS_DIRECT heap has no block and gives null with an error.
VEX_API void *vexMemoryHeapAddress(uint32_t heap) {
    if (heap >= kVexHeapCount) {
        memoryError(VEX_ERR_ARGUMENT, 2);
        return nullptr;
    }
    void *block = vexMemoryGlobals.heaps[heap].block;
    if (!block) memoryError(VEX_MEMORY_ERR_HEAP_STATE, 2);
    return block;
}

}  // extern "C"
