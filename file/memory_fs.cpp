// The memory file system: files over a caller's memory, read and written in
// place. Positions stay within 0..size whatever the offsets asked for.
#include <cstring>

#include "file/file.h"

namespace {

vexFileGlobalsRecord &G = vexFileGlobals;

vexSysFile *mem(void *file) { return static_cast<vexSysFile *>(file); }

int32_t memRead(vexFS *, void *buffer, int32_t count, void *file) {
    vexSysFile *f = mem(file);
    if (count <= 0) return 0;
    int64_t n = f->size - f->position;
    if (n > count) n = count;
    if (n <= 0) return 0;
    std::memcpy(buffer, f->memory + f->position, static_cast<size_t>(n));
    f->position += n;
    return static_cast<int32_t>(n);
}

int32_t memWrite(vexFS *, const void *buffer, int32_t count, void *file) {
    vexSysFile *f = mem(file);
    if (count <= 0 || f->position + count > f->size) return 0;
    std::memcpy(f->memory + f->position, buffer, static_cast<size_t>(count));
    f->position += count;
    return count;
}

int64_t memSeek(vexFS *, void *file, int64_t offset, int32_t origin) {
    vexSysFile *f = mem(file);
    int64_t base = origin == 0 ? 0 : origin == 1 ? f->position : f->size;
    // Offsets come from the 32-bit API, so base + offset cannot overflow;
    // a position before the start is refused rather than wrapped.
    int64_t p = base + offset;
    if (p < 0) return -1;
    if (p > f->size) p = f->size;
    f->position = p;
    return p;
}

void memClose(vexFS *, void *file) { vexFileSysFileFree(mem(file)); }

}  // namespace

void *vexFile_MemoryFSOpen(void *buffer, int64_t size) {
    if (!buffer || size < 0) return nullptr;
    vexSysFile *f = vexFileSysFileTake();
    if (!f) return nullptr;
    f->memory = static_cast<uint8_t *>(buffer);
    f->size = size;
    f->position = 0;
    return f;
}

void vexFile_MemoryFSInit() {
    vexFSType &t = G.memoryType;
    t = vexFSType{};
    t.kind = VEX_FS_MEMORY;
    t.read = memRead;
    t.seek = memSeek;
    t.close = memClose;
    t.write = memWrite;
    vexFS r{};
    r.type = &t;
    vexFileAddFileSys(&r, VEX_SLOT_MEMORY);
}
