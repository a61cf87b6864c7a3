// Loading an image from its file and running its entry point on the
// application thread's own stack, until it returns or leaves through exit.
#include <csetjmp>

#include "data/compression.h"
#include "device/debug.h"
#include "device/device.h"
#include "device/error.h"
#include "device/standin.h"
#include "exports_decl.h"
#include "file/file.h"
#include "loader/discovery.h"
#include "loader/exec.h"
#include "loader/fault_report.h"
#include "loader/image.h"
#include "memory/memory.h"
#include "text/text.h"

namespace {

// The encoded bytes of an image come from its open file.
int32_t VEX_PCS readFromFile(vexCompressionReadRequest *request, void *context) {
    if (request->count <= 0) return 0;
    const int32_t file = static_cast<int32_t>(reinterpret_cast<intptr_t>(context));
    return static_cast<int32_t>(vexFileRead(request->dest, 1, request->count, file));
}

// The decoded bytes come from the stream over that file.
int32_t readFromImage(void *buffer, uint32_t size, void *context) {
    const int32_t stream = static_cast<int32_t>(reinterpret_cast<intptr_t>(context));
    uint32_t n = size;
    if (vexCompressionDecompRead(stream, buffer, &n) != 0) return 0;
    return static_cast<int32_t>(n);
}

typedef void(VEX_PCS *vexEntryFunc)(int32_t);

}  // namespace

int32_t vexExecOpenImageStream(int32_t file) {
    return vexCompressionOpen(VEX_COMPRESSION_AUTO, readFromFile, reinterpret_cast<void *>(intptr_t{file}), true);
}

void *vexExecLoad(const char *path) {
    // The path is a native one. Only a regular file can be an image: a FIFO
    // would block the open, a directory or a device reads as nonsense.
    char raw[kVexPathBufSize];
    const bool regular =
        path && QySnprintf(raw, sizeof raw, "raw://%s", path) < static_cast<int32_t>(sizeof raw) && vexFileCheckExists(raw);
    int32_t handle = regular ? vexFileOpen_internal(path, "rb", 1) : 0;
    vexFile *file = handle ? vexFileFromHandle(handle) : nullptr;
    if (!file) {
        QyDebugErrorShow("Can't open vex file %s", path);
        return nullptr;
    }
    const int32_t stream = vexExecOpenImageStream(handle);
    if (!stream) {
        QyDebugErrorShow("Error reading vex file %s", path);
        vexFileClose_internal(file);
        return nullptr;
    }
    QyVEX *image = QyVEXRead(path, readFromImage, reinterpret_cast<void *>(intptr_t{stream}), true);
    vexExecShowOutOfMemory();
    vexCompressionDecompFinal(stream);
    vexFileClose_internal(file);
    return image;
}

int32_t vexExecExecute(void *image) {
    void *entry = QyVEXGetEntryPoint(static_cast<QyVEX *>(image));
    if (!entry) return 1;
    vexDeviceYield(1);
    uint32_t stackSize = vexExecGetStackSize();
    vexDebugArmAutoStop();
    vexErrorEnable();
    vexFaultRegisterImage(static_cast<QyVEX *>(image));
    vexDeviceGlobals.appRunning = 1;
    vexExecStart(entry, stackSize);
    vexDeviceGlobals.appRunning = 0;
    vexFaultClearImage();
    vexErrorDisable();
    return 0;
}

// Runs the entry point here, on this thread's stack; an image that leaves
// through exit comes back to the sigsetjmp with the signal mask it had.
VEX_STANDIN("the entry runs on a game stack in the game fibre");
int32_t vexExecStart(void *entry, uint32_t) {
    vexExecGlobalsRecord &g = vexExecGlobals;
    if (sigsetjmp(g.exitJump, 1) == 0) {
        g.exitArmed = 1;
        reinterpret_cast<vexEntryFunc>(entry)(0);
    }
    g.exitArmed = 0;
    return 0;
}

void vexExecExitImage() {
    if (vexExecGlobals.exitArmed) siglongjmp(vexExecGlobals.exitJump, 1);
}

void vexExecDeleteImage(void *image) { QyVEXDelete(static_cast<QyVEX *>(image)); }
