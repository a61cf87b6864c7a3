// The standard-stream drive std://: "std://in", "std://out" and "std://err"
// are the descriptors the process was started with, used as they are. They
// are never opened by a name, so a redirection to a file keeps its offset
// and is never truncated, and closing a handle leaves the descriptor open
// for the runtime and the next image. Streams cannot seek and have no size;
// in goes one way, out and err the other.
#include "base/blocking.h"
#include "base/error_slots.h"
#include "file/file.h"
#include "file/stream_platform.h"
#include "text/text.h"

namespace {

vexFileGlobalsRecord &G = vexFileGlobals;

constexpr const char *kStreamNames[3] = {"std://in", "std://out", "std://err"};

vexSysFile *rec(void *file) { return static_cast<vexSysFile *>(file); }

bool suits(int32_t stream, int32_t access) {
    if (stream == 0) return access == VEX_ACCESS_READ;
    return access == VEX_ACCESS_WRITE || access == VEX_ACCESS_APPEND;
}

void *streamOpen(vexFS *, const char *path, const char *, int32_t access) {
    int32_t stream = vexFileStreamIndex(path);
    if (stream < 0) {
        vexErrorSet_internal(VEX_MODULE_FILE, VEX_ERR_NOT_FOUND, 1);
        return nullptr;
    }
    if (!suits(stream, access)) {
        vexErrorSet_internal(VEX_MODULE_FILE, VEX_FILE_ERR_BAD_MODE, 1);
        return nullptr;
    }
    vexSysFile *f = vexFileSysFileTake();
    if (!f) return nullptr;
    f->fd = G.streamFd[stream];
    return f;
}

// A terminal or a pipe may keep a transfer waiting for ever: the other
// application threads keep the runtime meanwhile.
int32_t streamRead(vexFS *, void *buffer, int32_t count, void *file) {
    const bool held = vexBlockingBegin();
    const int32_t n = vexFileStreamRead_platform(rec(file)->fd, buffer, count);
    vexBlockingEnd(held);
    return n;
}

int32_t streamWrite(vexFS *, const void *buffer, int32_t count, void *file) {
    const bool held = vexBlockingBegin();
    const int32_t n = vexFileStreamWrite_platform(rec(file)->fd, buffer, count);
    vexBlockingEnd(held);
    return n;
}

// The descriptor stays open: it is the process's, not the handle's.
void streamClose(vexFS *, void *file) { vexFileSysFileFree(rec(file)); }

}  // namespace

int32_t vexFileStreamIndex(const char *path) {
    if (!path) return -1;
    for (int32_t i = 0; i < 3; ++i) {
        if (QyStrCaseCmp(path, kStreamNames[i]) == 0) return i;
    }
    return -1;
}

void vexFile_StreamFSInit() {
    vexFSType &t = G.streamType;
    t = vexFSType{};
    t.kind = VEX_FS_STREAM;
    t.open = streamOpen;
    t.read = streamRead;
    t.write = streamWrite;
    t.close = streamClose;
    // No seek: every seek, tell and size of a stream fails.
    for (int32_t i = 0; i < 3; ++i) G.streamFd[i] = i;
    vexFS r{};
    r.type = &t;
    QyStrCopy(r.name, "std://", sizeof r.name);
    vexFileAddFileSys(&r, VEX_SLOT_STREAM);
}
