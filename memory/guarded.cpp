// Guarded blocks: whole pages between two inaccessible ones, so that an
// overrun of a heap, a stack or a code block faults at once instead of
// corrupting a neighbour. Each is recorded under a name for the debugger.
#include <cstring>

#include "memory/asan_poison.h"
#include "memory/memory.h"
#include "text/text.h"

namespace {

void guardedFailed(int32_t size, int32_t show) {
    vexMemoryGlobals.outOfMemory = 1;
    if (show) vexMemoryShow("Out of memory in vexMallocOSGuarded allocating %d bytes", size);
}

char *copyName(const char *name) {
    if (!name) name = "";
    uint32_t n = QyStrLen(name);
    auto *copy = static_cast<char *>(vexMallocOS(static_cast<int32_t>(n + 1), 0));
    if (copy) std::memcpy(copy, name, n + 1);
    return copy;
}

}  // namespace

void *vexMallocOSGuarded(int32_t size, const char *name, int32_t show) {
    uint64_t page = vexMemoryPageSize_platform();
    if (size < 0) {
        guardedFailed(size, show);
        return nullptr;
    }
    uint64_t pages = (uint64_t{static_cast<uint32_t>(size)} + page - 1) / page;
    uint64_t total = (pages + 2) * page;
    if (total > UINT32_MAX) {
        guardedFailed(size, show);
        return nullptr;
    }
    auto *record = static_cast<vexGuardedBlock *>(vexMallocOS(sizeof(vexGuardedBlock), 0));
    char *copy = record ? copyName(name) : nullptr;
    auto *start = copy ? static_cast<uint8_t *>(vexMemoryMapPages_platform(static_cast<uint32_t>(total))) : nullptr;
    int32_t pageBytes = static_cast<int32_t>(page);
    if (start && (vexMemoryProtect(start, pageBytes, 0) != 0 ||
                  vexMemoryProtect(start + (pages + 1) * page, pageBytes, 0) != 0)) {
        vexMemoryUnmapPages_platform(start, static_cast<uint32_t>(total));
        start = nullptr;
    }
    if (!start) {
        vexFreeOS(copy);
        vexFreeOS(record);
        guardedFailed(size, show);
        return nullptr;
    }
    *record = {start, static_cast<uint32_t>(total), copy, nullptr};
    vexGuardedBlock **link = &vexMemoryGlobals.guarded;
    while (*link) link = &(*link)->next;
    *link = record;
    return start + page;
}

void vexFreeOSGuarded(void *ptr) {
    if (!ptr) return;
    uint32_t page = vexMemoryPageSize_platform();
    uintptr_t start = reinterpret_cast<uintptr_t>(ptr) - page;
    // Only the block's own start matches: blocks lie side by side, and a
    // pointer into one of them must not free its neighbour.
    vexGuardedBlock **link = &vexMemoryGlobals.guarded;
    while (*link && reinterpret_cast<uintptr_t>((*link)->start) != start) link = &(*link)->next;
    vexGuardedBlock *record = *link;
    if (!record) {
        vexMemoryShow("Invalid pointer %p passed to vexFreeOSGuarded", ptr);
        return;
    }
    *link = record->next;
    // The pages go back to the OS whole; unmapping takes the guards with them.
    vexUnpoison(record->start + page, record->size - 2 * page);
    vexMemoryUnmapPages_platform(record->start, record->size);
    vexFreeOS(record->name);
    vexFreeOS(record);
}

void *vexMallocOSCode(int32_t size) {
    auto *p = static_cast<uint8_t *>(vexMallocOSGuarded(size, "Code", 1));
    if (!p || size == 0) return p;
    uint64_t page = vexMemoryPageSize_platform();
    uint64_t length = (uint64_t{static_cast<uint32_t>(size)} + page - 1) / page * page;
    if (length > INT32_MAX || vexMemoryProtect(p, static_cast<int32_t>(length), 7) != 0) {
        vexFreeOSGuarded(p);
        return nullptr;
    }
    return p;
}

void vexFreeOSCode(void *ptr) { vexFreeOSGuarded(ptr); }

vexResult vexMemoryProtect(void *address, int32_t length, int32_t access) {
    if (!address || length <= 0) return 1;
    return vexMemoryProtect_platform(address, length, access) == 0 ? 0 : 1;
}
