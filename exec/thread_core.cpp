// The thread core, as far as registration needs it: the thread that starts
// the runtime gets its per-thread record, and the OS thread is remembered.
#include "device/device.h"
#include "device/modules.h"
#include "device/standin.h"
#include "exec/thread.h"

#include <condition_variable>
#include <mutex>

namespace {
vexThreadId_platform g_OSThread;
bool g_OSThreadKnown;
}  // namespace

void vexThreadSetOSThread() {
    g_OSThread = vexThreadGetCurrent_platform();
    g_OSThreadKnown = true;
}

bool vexThreadIsOSThread() { return g_OSThreadKnown && vexThreadEqual_platform(g_OSThread, vexThreadGetCurrent_platform()); }

vexThreadGlobalsRecord vexThreadGlobals;

VEX_STANDIN("the thread core registers threads, keeps their table and the global lock");
int32_t vexThreadCoreInit() { return vexDeviceInitTLS(); }

void vexThreadCoreTerminate() { vexDeviceTermTLS(); }

int32_t vexThreadRegister() { return vexDeviceInitTLS(); }
_vexThread *vexThreadGetCurrent_internal() { return t_vexThreadRecords.thread; }
vexThreadId_platform vexThreadGetMainAppThread() { return vexThreadGlobals.mainAppThread; }
bool vexThreadIsAppMultiThreaded() { return vexThreadGlobals.threadCount > 1; }

uint32_t vexThreadTLSCreate() { return vexThreadTLSCreate_platform(); }
void *vexThreadTLSGet(uint32_t key) { return vexThreadTLSGet_platform(key); }
int32_t vexThreadTLSSet(uint32_t key, void *value) { return vexThreadTLSSet_platform(key, value); }
void vexThreadTLSDestroy(uint32_t key) { vexThreadTLSDestroy_platform(key); }
