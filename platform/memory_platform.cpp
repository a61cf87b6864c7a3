// The memory module's platform layer: pages from mmap, protection through
// mprotect with the platform's own bits, and the debugger stop.
#include <csignal>

#include <sys/mman.h>
#include <unistd.h>

#include "memory/memory.h"

uint32_t vexMemoryPageSize_platform() {
    static const uint32_t size = [] {
        long n = sysconf(_SC_PAGESIZE);
        return n > 0 ? static_cast<uint32_t>(n) : 4096u;
    }();
    return size;
}

void *vexMemoryMapPages_platform(uint32_t bytes) {
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void vexMemoryUnmapPages_platform(void *start, uint32_t bytes) { munmap(start, bytes); }

int32_t vexMemoryProtect_platform(void *address, int32_t length, int32_t access) {
    int prot = PROT_NONE;
    if (access & 1) prot |= PROT_READ;
    if (access & 2) prot |= PROT_WRITE;
    if (access & 4) prot |= PROT_EXEC;
    return mprotect(address, static_cast<size_t>(length), prot) == 0 ? 0 : 1;
}

void vexMemoryDebugBreak_platform() { raise(SIGTRAP); }
