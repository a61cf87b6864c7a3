// What the runtime holds, counted for tests that check nothing is left:
// OS memory through its seam (blocks live; threads of a test allocate too),
// and the loader heap's bytes in use.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "memory/dl_malloc.h"
#include "memory/memory.h"

namespace vextest {

inline std::atomic<int64_t> g_OSLive{0};

inline void *countedAllocate(size_t n) {
    void *p = std::malloc(n);
    if (p) ++g_OSLive;
    return p;
}
inline void *countedReallocate(void *p, size_t n) {
    void *q = std::realloc(p, n);
    if (!p && q) ++g_OSLive;
    return q;
}
inline void countedRelease(void *p) {
    if (p) --g_OSLive;
    std::free(p);
}
// Put in place of g_MemoryOS to count.
constexpr vexMemoryOSFunctions kCountedOS = {countedAllocate, countedReallocate, countedRelease};

inline uint32_t loaderInUse() { return DL_Malloc_mallinfo(vexMemoryGlobals.loaderHeap.load()).inUse; }

}  // namespace vextest
