// OS memory: the platform's own allocator, for the runtime's growable records.
// A stand-in until the heaps land: no message, no out-of-memory mark yet.
#include "memory/memory.h"

#include <cstdlib>

void *vexMallocOS(int32_t size, int32_t show) {
    (void)show;
    if (size < 0) return nullptr;
    return std::malloc(size == 0 ? 1 : static_cast<size_t>(size));
}

void *vexReallocOS(void *ptr, int32_t size, int32_t show) {
    (void)show;
    if (size < 0) return nullptr;
    return std::realloc(ptr, size == 0 ? 1 : static_cast<size_t>(size));
}

void vexFreeOS(void *ptr) { std::free(ptr); }
