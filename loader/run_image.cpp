// Loading an image from its file and running its entry point until it
// returns or leaves through exit: on a game stack in a fibre of the
// application thread when stack switching is in force, else on the thread's
// own stack.
#include <csetjmp>

#include "data/compression.h"
#include "audio/sound.h"
#include "device/debug.h"
#include "device/device.h"
#include "device/error.h"
#include "exec/clock.h"
#include "exec/fibre.h"
#include "exec/global_lock.h"
#include "exec/stack_switch.h"
#include "exec/thread.h"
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
    // The application's code runs without the lock; its runtime calls take it.
    vexGlobalUnlock();
    int64_t unset = -1;
    g_vexFirstEntryStartMs.compare_exchange_strong(unset, vexTimerGetMs_internal());
    vexExecStart(entry, stackSize);
    vexGlobalLock();
    // The image's sound ends with it; the output thread is joined.
    vexSoundStop();
    vexThreadMainAppThreadDone();
    vexDeviceGlobals.appRunning = 0;
    vexFaultClearImage();
    vexErrorDisable();
    return 0;
}

// With stack switching the entry runs in the game fibre, and an exit ends
// that fibre, which brings the join back here. Without it the entry runs on
// this stack, and an exit comes back to the sigsetjmp with the signal mask
// it had.
int32_t vexExecStart(void *entry, uint32_t stackSize) {
    vexExecGlobalsRecord &g = vexExecGlobals;
    if (vexGameStackInForce()) {
        g.callerFibre = vexFibreGetCurrent();
        if (g.callerFibre) {
            // A smaller stack than a thread may have is taken as the least
            // one; a larger one than the most is refused below.
            if (stackSize < kVexGameStackMin) stackSize = kVexGameStackMin;
            bool ok = false;
            // The entry takes one word (0) and gives nothing back.
            vexStackSwitchThreadNew(reinterpret_cast<vexAppEntryFunc>(entry), nullptr, stackSize, nullptr, &ok);
            g.callerFibre = nullptr;
            if (!ok) QyDebugErrorShow("Can't make the application's stack of %u bytes", stackSize);
            return 0;
        }
    }
    if (sigsetjmp(g.exitJump, 1) == 0) {
        g.exitArmed = 1;
        reinterpret_cast<vexEntryFunc>(entry)(0);
    }
    g.exitArmed = 0;
    return 0;
}

// Called from runtime code (an image's exit) on the loader stack, holding the
// lock that its runtime call took: the lock is given back here, since the
// call that took it never returns and the loader takes it again itself.
void vexExecExitImage() {
    vexExecGlobalsRecord &g = vexExecGlobals;
    if (g.callerFibre) {
        // Only from inside the game fibre of this thread; anywhere else
        // there is nothing to leave.
        vexFibre *current = vexFibreGetCurrent();
        if (current == g.callerFibre || current == vexFibreGetMain() || !vexFibreIsOwn(g.callerFibre)) return;
        vexGlobalUnlock();
        vexFibreExit(g.callerFibre, 0);
        return;
    }
    if (g.exitArmed) {
        vexGlobalUnlock();
        siglongjmp(g.exitJump, 1);
    }
}

void vexExecDeleteImage(void *image) { QyVEXDelete(static_cast<QyVEX *>(image)); }
