// Application threads: creation, the thread's own start and end, join,
// detach, cancellation, exit and the end of the application.
#include "device/standin.h"
#include "exec/thread.h"

VEX_STANDIN("application threads on platform threads, joined, detached and cancelled");
void vexThreadMainAppThreadDone() {}
[[noreturn]] void vexThreadExit_internal(bool, int32_t) { vexThreadExit_platform(); }
void vexThreadCheckCancel() {}
void vexAppThreadCleanup(bool, bool) {}
int32_t vexThreadInit() { return 1; }
void vexThreadTerminate() {}

extern "C" {
VEX_PCS const char *vexThreadGetErrorString(void) { return nullptr; }
VEX_PCS int32_t vexThreadGetError(void) { return 0; }
VEX_PCS int32_t vexThreadCount(void) { return vexThreadGlobals.threadCount; }
VEX_PCS int32_t vexThreadCreate(vexThreadEntryFunc, void *, vexThreadExitHandler, uint32_t, void *) { return 0; }
VEX_PCS int32_t vexThreadGetCurrent(void) { return 0; }
VEX_PCS void vexThreadExit(int32_t) {}
VEX_PCS vexResult vexThreadDetach(int32_t) { return 1; }
VEX_PCS vexResult vexThreadJoin(int32_t, int32_t *) { return 1; }
VEX_PCS vexResult vexThreadCancel(int32_t) { return 1; }
VEX_PCS vexResult vexThreadEnqueueCallback(int32_t, vexCallback, void *) { return 1; }
}
