// The execution model's platform layer: mutexes, counting semaphores, TLS
// keys and threads of the operating system. The types are opaque so that
// portable code never sees the platform's thread headers.
//
// Results are 0 for success and 1 for failure unless a function says
// otherwise. A time-out, or a busy mutex when only trying, records the thread
// extension's error 1000 (priority 0); a semaphore wait the platform cannot
// perform records its error 9 (priority 1).
#pragma once

#include <cstdint>

// The thread extension's module number: the djb2 hash of its name, with A-Z
// folded to a-z and every byte taken as a signed 8-bit value (h = 5381;
// h = h*33 + c, modulo 2^32). Errors of these primitives are filed under it.
namespace vex_thread_platform {
constexpr uint32_t hashNameNoCase(const char *s) {
    uint32_t h = 5381;
    for (; *s != '\0'; ++s) {
        int32_t c = static_cast<signed char>(*s);
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        h = h * 33u + static_cast<uint32_t>(c);
    }
    return h;
}
}  // namespace vex_thread_platform
constexpr uint32_t kVexThreadExtHash = vex_thread_platform::hashNameNoCase("vexThread");

constexpr int32_t kVexThreadErrTimeout = 1000;     // timed out, or busy when only trying
constexpr int32_t kVexThreadErrWaitFailed = 9;     // the platform could not wait
constexpr int32_t kVexThreadErrTimeoutPriority = 0;
constexpr int32_t kVexThreadErrWaitFailedPriority = 1;

// Time-outs in milliseconds: -1 waits for ever, 0 only tries, anything else
// waits until that long after the moment of the call on the wall clock.
constexpr int32_t kVexWaitForever = -1;
constexpr int32_t kVexWaitTry = 0;

struct vexThreadMutex_platform;  // a non-recursive mutex
struct vexThreadSem_platform;    // a counting semaphore
struct vexThread_platform;       // never defined: the id is only compared and passed back
typedef vexThread_platform *vexThreadId_platform;  // null means none

// Wall-clock milliseconds since the Unix epoch, or -1 when the clock cannot
// be read. Timed waits take their absolute deadlines from it. Defined in
// platform/time_platform.cpp.
int64_t vexTimerGetUTC_platform();

int32_t vexThreadInit_platform();  // 0
void vexThreadTerminate_platform();

// Mutexes. Create gives null when there is no memory for one; destroying a
// mutex (null included) always gives 0.
vexThreadMutex_platform *vexThreadLockCreate_platform();
int32_t vexThreadLockDestroy_platform(vexThreadMutex_platform *mutex);
int32_t vexThreadLockAcquire_platform(vexThreadMutex_platform *mutex, int32_t timeoutMs);
int32_t vexThreadLockRelease_platform(vexThreadMutex_platform *mutex);

// Semaphores: a count guarded by a mutex, waiters sleeping on a condition
// variable. GetValue reads the count without taking the mutex, so under
// concurrent use the value it gives may already be out of date.
vexThreadSem_platform *vexThreadSemCreate_platform(int32_t initialCount);
int32_t vexThreadSemDestroy_platform(vexThreadSem_platform *sem);
int32_t vexThreadSemWait_platform(vexThreadSem_platform *sem, int32_t timeoutMs);
int32_t vexThreadSemPost_platform(vexThreadSem_platform *sem);
int32_t vexThreadSemGetValue_platform(vexThreadSem_platform *sem, int32_t *countOut);

// TLS keys: never 0, so that 0 can mean "no key". Get of key 0 gives null.
uint32_t vexThreadTLSCreate_platform();
void *vexThreadTLSGet_platform(uint32_t key);
int32_t vexThreadTLSSet_platform(uint32_t key, void *value);
int32_t vexThreadTLSDestroy_platform(uint32_t key);

typedef void *(*vexThreadStart_platform)(void *arg);

// What a new thread runs and on which stack. stackSize 0 takes the
// platform's default stack. Any other size is rounded up to a multiple of
// 4096; the stack is then stackBuffer, which must hold the rounded size and
// outlive the thread, or, with a null buffer, one the platform allocates.
struct vexThreadCreateRequest_platform {
    vexThreadStart_platform start;
    void *arg;
    uint32_t stackSize;
    void *stackBuffer;
};

// The new thread's id, or null when it could not be started (a stack size
// the platform refuses included). The thread starts with a stack of its own
// for signal handlers (see below).
vexThreadId_platform vexThreadCreate_platform(const vexThreadCreateRequest_platform *request);
int32_t vexThreadJoin_platform(vexThreadId_platform thread);
[[noreturn]] void vexThreadExit_platform();
vexThreadId_platform vexThreadGetCurrent_platform();
bool vexThreadEqual_platform(vexThreadId_platform a, vexThreadId_platform b);
void vexThreadDestroy_platform(vexThreadId_platform thread);

// Gives the calling thread a stack for signal handlers, unless it already
// has one, so that a handler still runs when the thread's own stack is
// exhausted or wild. The stack goes when the thread ends. 0, or 1 when none
// could be made.
int32_t vexThreadSignalStackInit_platform();
