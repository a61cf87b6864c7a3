// The thread extension, "vexThread": the thread core's application functions
// as one table, with the thunk kind each of them needs.
#include "device/ext.h"
#include "exec/thread.h"
#include "vex/thread.h"

namespace {

// The table as the SDK declares it, so each function's type is checked
// against what applications call it as.
const vexThreadFunctions kTable = {
    vexThreadGetErrorString, vexThreadGetError,   vexThreadCount,       vexThreadCreate,     vexThreadGetCurrent,
    vexThreadExit,           vexThreadDetach,     vexThreadJoin,        vexThreadCancel,     vexThreadLockCreate,
    vexThreadLockDestroy,    vexThreadLockAcquire, vexThreadLockRelease, vexThreadSemCreate, vexThreadSemDestroy,
    vexThreadSemWait,        vexThreadSemPost,    vexThreadSemGetValue, vexThreadEnqueueCallback,
};
constexpr uint32_t kFunctionCount = sizeof kTable / sizeof(void *);

constexpr uint32_t kNoLock = kVexExtFlagNoLock;
constexpr uint32_t kFastNoLock = kVexExtFlagFast | kVexExtFlagNoLock;

// Waits and counts run without the global lock, so other threads go on
// while one blocks. Acquiring an application lock may block and is a
// cancellation point, which the fast thunk does not check: it takes the
// general one.
const uint32_t kFlags[] = {
    0,            // GetErrorString
    0,            // GetError
    kNoLock,      // Count
    0,            // Create
    kFastNoLock,  // GetCurrent
    0,            // Exit
    0,            // Detach
    0,            // Join
    0,            // Cancel
    0,            // LockCreate
    0,            // LockDestroy
    kNoLock,      // LockAcquire
    kFastNoLock,  // LockRelease
    0,            // SemCreate
    0,            // SemDestroy
    kNoLock,      // SemWait
    kNoLock,      // SemPost
    kNoLock,      // SemGetValue
    0,            // EnqueueCallback
};
static_assert(sizeof kFlags / sizeof kFlags[0] == kFunctionCount);

}  // namespace

void vexThreadRegisterExt() {
    vexExtRegister(VEX_THREAD_EXT_NAME, reinterpret_cast<void *const *>(&kTable), sizeof kTable, kFlags, vexThreadInit,
                   vexThreadTerminate, 0);
}
