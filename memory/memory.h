// The runtime's memory. Until the heaps are built, OS memory and the loader
// heap are the C allocator itself.
#pragma once

#include <cstdint>

// show: when non-zero, a failure shows the out-of-memory message.
void *vexMallocOS(int32_t size, int32_t show);
void *vexReallocOS(void *ptr, int32_t size, int32_t show);
void vexFreeOS(void *ptr);

// The loader heap: the runtime's own records; blocks come back zero-filled.
void *vexMallocLoader(uint32_t size);
void *vexReallocLoader(void *ptr, uint32_t size);
void vexFreeLoader(void *ptr);
