// OS memory: the platform's own allocator, for the runtime's growable records.
// A stand-in until the heaps land: no message, no out-of-memory mark yet, and
// the loader heap is the same allocator.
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

void *vexMallocLoader(uint32_t size) { return std::calloc(1, size == 0 ? 1 : size); }
void *vexReallocLoader(void *ptr, uint32_t size) { return std::realloc(ptr, size == 0 ? 1 : size); }
void vexFreeLoader(void *ptr) { std::free(ptr); }
