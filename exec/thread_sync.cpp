// Locks and semaphores the application holds as handles.
#include "device/standin.h"
#include "exec/thread.h"

VEX_STANDIN("locks and semaphores in the thread core's handle tables");
extern "C" {
VEX_PCS int32_t vexThreadLockCreate(void) { return 0; }
VEX_PCS vexResult vexThreadLockDestroy(int32_t) { return 1; }
VEX_PCS vexResult vexThreadLockAcquire(int32_t, int32_t) { return 1; }
VEX_PCS vexResult vexThreadLockRelease(int32_t) { return 1; }
VEX_PCS int32_t vexThreadSemCreate(int32_t) { return 0; }
VEX_PCS vexResult vexThreadSemDestroy(int32_t) { return 1; }
VEX_PCS vexResult vexThreadSemWait(int32_t, int32_t) { return 1; }
VEX_PCS vexResult vexThreadSemPost(int32_t) { return 1; }
VEX_PCS vexResult vexThreadSemGetValue(int32_t, int32_t *) { return 1; }
}
