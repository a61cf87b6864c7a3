// OS memory: the C library's allocator, for the runtime's growable records,
// and the module's record. This file stands on its own (the thread
// primitives' tests link it without the rest of the runtime), so failures
// reach the debug module only through g_MemoryReport.
#include <cstdlib>

#include "memory/memory.h"

vexMemoryGlobalsRecord vexMemoryGlobals;
vexMemoryOSFunctions g_MemoryOS = {std::malloc, std::realloc, std::free};
void (*g_MemoryReport)(const char *format, ...) = nullptr;

namespace {

// A zero size still gives a block of its own, as it does on every platform
// the runtime knows; a negative one is refused like any size the OS cannot
// give.
size_t osSize(int32_t size) { return size == 0 ? 1 : static_cast<size_t>(size); }

void failed(const char *format, int32_t size, int32_t show) {
    vexMemoryGlobals.outOfMemory = 1;
    if (show && g_MemoryReport) g_MemoryReport(format, size);
}

}  // namespace

void *vexMallocOS(int32_t size, int32_t show) {
    void *p = size < 0 ? nullptr : g_MemoryOS.allocate(osSize(size));
    if (!p) failed("Out of memory in vexMallocOS allocating %d bytes", size, show);
    return p;
}

void *vexReallocOS(void *ptr, int32_t size, int32_t show) {
    void *p = size < 0 ? nullptr : g_MemoryOS.reallocate(ptr, osSize(size));
    if (!p) failed("Out of memory in vexReallocOS allocating %d bytes", size, show);
    return p;
}

void vexFreeOS(void *ptr) { g_MemoryOS.release(ptr); }
