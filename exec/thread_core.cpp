// The thread core, as far as registration needs it: the thread that starts
// the runtime gets its per-thread record, and the OS thread is remembered.
#include "device/device.h"
#include "device/modules.h"
#include "exec/thread.h"

namespace {
vexThreadId_platform g_OSThread;
bool g_OSThreadKnown;
}  // namespace

void vexThreadSetOSThread() {
    g_OSThread = vexThreadGetCurrent_platform();
    g_OSThreadKnown = true;
}

bool vexThreadIsOSThread() { return g_OSThreadKnown && vexThreadEqual_platform(g_OSThread, vexThreadGetCurrent_platform()); }

int32_t vexThreadCoreInit() { return vexDeviceInitTLS(); }

void vexThreadCoreTerminate() { vexDeviceTermTLS(); }
