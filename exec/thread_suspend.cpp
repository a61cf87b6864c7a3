// Suspending every other thread while the application is paused, and waking
// yielding threads.
#include "device/standin.h"
#include "exec/thread.h"

VEX_STANDIN("suspend-all over the thread table, with the blocking-wait protocol");
void vexThreadSuspendAllOthers(int32_t) {}
void vexThreadResumeAll() { vexThreadResumeInterim(); }
void vexThreadSetSuspended() {}
void vexThreadSetResumed() {}
void vexThreadSuspend(bool) {}
void vexThreadCheckSuspend(bool) {}
void vexThreadRemoveResumeSignal() {}
int32_t vexThreadGetRemainingPauseThreads() { return 0; }
void vexThreadNotifyEvent(_vexThread *) {}
