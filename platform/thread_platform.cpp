// The execution model's platform layer on POSIX threads.
#include "exec/thread_platform.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>

#include "base/error_slots.h"
#include "memory/memory.h"

struct vexThreadMutex_platform {
    pthread_mutex_t mutex;
};

struct vexThreadSem_platform {
    // Changed only under mutex, but read by GetValue without it; every access
    // is atomic (relaxed) so that unlocked read is not a data race.
    int32_t count;
    pthread_mutex_t mutex;
    pthread_cond_t cond;
};

namespace {

// The id is the pthread_t's own bits, whatever pthread_t is on this C
// library (an integer here, a pointer elsewhere).
static_assert(sizeof(pthread_t) == sizeof(vexThreadId_platform), "a thread id must hold a pthread_t");

vexThreadId_platform toId(pthread_t t) {
    vexThreadId_platform id;
    std::memcpy(&id, &t, sizeof(id));
    return id;
}

pthread_t fromId(vexThreadId_platform id) {
    pthread_t t;
    std::memcpy(&t, &id, sizeof(t));
    return t;
}

void recordTimeout() {
    vexErrorSet_internal(kVexThreadExtHash, kVexThreadErrTimeout, kVexThreadErrTimeoutPriority);
}

void recordWaitFailed() {
    vexErrorSet_internal(kVexThreadExtHash, kVexThreadErrWaitFailed, kVexThreadErrWaitFailedPriority);
}

// The absolute wall-clock moment timeoutMs from now, as the timed waits of
// POSIX want it (they measure against CLOCK_REALTIME, the same clock).
timespec deadlineAfter(int32_t timeoutMs) {
    const int64_t at = vexTimerGetUTC_platform() + timeoutMs;
    // Floor division: a deadline before the epoch still needs tv_nsec in
    // 0..999999999, or the wait fails instead of timing out.
    int64_t sec = at / 1000;
    int64_t ms = at % 1000;
    if (ms < 0) {
        ms += 1000;
        sec -= 1;
    }
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(sec);
    ts.tv_nsec = static_cast<long>(ms * 1000000);
    return ts;
}

int32_t countOf(vexThreadSem_platform *sem) {
    return std::atomic_ref<int32_t>(sem->count).load(std::memory_order_relaxed);
}

void setCount(vexThreadSem_platform *sem, int32_t value) {
    std::atomic_ref<int32_t>(sem->count).store(value, std::memory_order_relaxed);
}

}  // namespace

int32_t vexThreadInit_platform() { return 0; }

void vexThreadTerminate_platform() {}

vexThreadMutex_platform *vexThreadLockCreate_platform() {
    void *mem = vexMallocOS(static_cast<int32_t>(sizeof(vexThreadMutex_platform)), 0);
    if (mem == nullptr) return nullptr;
    return new (mem) vexThreadMutex_platform{PTHREAD_MUTEX_INITIALIZER};
}

int32_t vexThreadLockDestroy_platform(vexThreadMutex_platform *mutex) {
    if (mutex == nullptr) return 0;
    pthread_mutex_destroy(&mutex->mutex);
    vexFreeOS(mutex);
    return 0;
}

int32_t vexThreadLockAcquire_platform(vexThreadMutex_platform *mutex, int32_t timeoutMs) {
    if (timeoutMs == kVexWaitForever) return pthread_mutex_lock(&mutex->mutex) == 0 ? 0 : 1;
    int rc;
    if (timeoutMs == kVexWaitTry) {
        rc = pthread_mutex_trylock(&mutex->mutex);
        if (rc == EBUSY) recordTimeout();
    } else {
        const timespec deadline = deadlineAfter(timeoutMs);
        rc = pthread_mutex_timedlock(&mutex->mutex, &deadline);
        if (rc == ETIMEDOUT) recordTimeout();
    }
    return rc == 0 ? 0 : 1;
}

int32_t vexThreadLockRelease_platform(vexThreadMutex_platform *mutex) {
    return pthread_mutex_unlock(&mutex->mutex) == 0 ? 0 : 1;
}

vexThreadSem_platform *vexThreadSemCreate_platform(int32_t initialCount) {
    void *mem = vexMallocOS(static_cast<int32_t>(sizeof(vexThreadSem_platform)), 0);
    if (mem == nullptr) return nullptr;
    return new (mem) vexThreadSem_platform{initialCount, PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER};
}

int32_t vexThreadSemDestroy_platform(vexThreadSem_platform *sem) {
    if (sem == nullptr) return 0;
    pthread_cond_destroy(&sem->cond);
    pthread_mutex_destroy(&sem->mutex);
    vexFreeOS(sem);
    return 0;
}

int32_t vexThreadSemWait_platform(vexThreadSem_platform *sem, int32_t timeoutMs) {
    if (pthread_mutex_lock(&sem->mutex) != 0) {
        recordWaitFailed();
        return 1;
    }
    timespec deadline{};
    bool haveDeadline = false;
    // A count below 0 (a semaphore made that way) waits too: letting it pass
    // would hand out units nobody posted.
    while (countOf(sem) <= 0) {
        if (timeoutMs == kVexWaitTry) {
            pthread_mutex_unlock(&sem->mutex);
            recordTimeout();
            return 1;
        }
        int rc;
        if (timeoutMs == kVexWaitForever) {
            rc = pthread_cond_wait(&sem->cond, &sem->mutex);
        } else {
            // Once, before the first wait: wake-ups that find the count taken
            // again must not push the deadline out.
            if (!haveDeadline) {
                deadline = deadlineAfter(timeoutMs);
                haveDeadline = true;
            }
            rc = pthread_cond_timedwait(&sem->cond, &sem->mutex, &deadline);
        }
        if (rc == ETIMEDOUT) {
            pthread_mutex_unlock(&sem->mutex);
            recordTimeout();
            return 1;
        }
        if (rc != 0) {
            pthread_mutex_unlock(&sem->mutex);
            recordWaitFailed();
            return 1;
        }
    }
    setCount(sem, countOf(sem) - 1);
    pthread_mutex_unlock(&sem->mutex);
    return 0;
}

int32_t vexThreadSemPost_platform(vexThreadSem_platform *sem) {
    pthread_mutex_lock(&sem->mutex);
    const int32_t count = countOf(sem) + 1;
    setCount(sem, count);
    // Waiters sleep only while the count is 0, so only the step to 1 can have
    // any. All of them wake and re-check: several posts may land before the
    // first waiter runs, and each of those waiters must get its chance.
    if (count == 1) pthread_cond_broadcast(&sem->cond);
    pthread_mutex_unlock(&sem->mutex);
    return 0;
}

int32_t vexThreadSemGetValue_platform(vexThreadSem_platform *sem, int32_t *countOut) {
    *countOut = countOf(sem);
    return 0;
}

uint32_t vexThreadTLSCreate_platform() {
    static_assert(sizeof(pthread_key_t) <= sizeof(uint32_t), "a TLS key must fit 32 bits");
    pthread_key_t key;
    if (pthread_key_create(&key, nullptr) != 0) return 0;
    // Shifted by one: pthread's first key is 0, which callers use for "none".
    return static_cast<uint32_t>(key) + 1u;
}

void *vexThreadTLSGet_platform(uint32_t key) {
    if (key == 0) return nullptr;
    return pthread_getspecific(static_cast<pthread_key_t>(key - 1u));
}

int32_t vexThreadTLSSet_platform(uint32_t key, void *value) {
    if (key == 0) return 1;
    return pthread_setspecific(static_cast<pthread_key_t>(key - 1u), value) == 0 ? 0 : 1;
}

int32_t vexThreadTLSDestroy_platform(uint32_t key) {
    if (key == 0) return 1;
    return pthread_key_delete(static_cast<pthread_key_t>(key - 1u)) == 0 ? 0 : 1;
}

namespace {

constexpr size_t kSignalStackSize = 64 * 1024;

// The calling thread's signal stack, while it has one of ours.
struct SignalStack {
    void *base = nullptr;
    ~SignalStack() {
        if (!base) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(base, kSignalStackSize);
    }
};
thread_local SignalStack t_SignalStack;

struct ThreadStart {
    vexThreadStart_platform start;
    void *arg;
};

void *startThread(void *p) {
    ThreadStart s = *static_cast<ThreadStart *>(p);
    delete static_cast<ThreadStart *>(p);
    vexThreadSignalStackInit_platform();
    return s.start(s.arg);
}

}  // namespace

int32_t vexThreadSignalStackInit_platform() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0) return 1;
    if (!(current.ss_flags & SS_DISABLE)) return 0;  // one is there already
    void *base = mmap(nullptr, kSignalStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return 1;
    stack_t ss{};
    ss.ss_sp = base;
    ss.ss_size = kSignalStackSize;
    if (sigaltstack(&ss, nullptr) != 0) {
        munmap(base, kSignalStackSize);
        return 1;
    }
    t_SignalStack.base = base;
    return 0;
}

vexThreadId_platform vexThreadCreate_platform(const vexThreadCreateRequest_platform *request) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return nullptr;
    bool ok = true;
    if (request->stackSize != 0) {
        const uint64_t rounded = (static_cast<uint64_t>(request->stackSize) + 4095u) / 4096u * 4096u;
        const size_t size = static_cast<size_t>(rounded);
        if (static_cast<uint64_t>(size) != rounded) {
            ok = false;  // the largest sizes round past what a 32-bit size holds
        } else if (request->stackBuffer != nullptr) {
            ok = pthread_attr_setstack(&attr, request->stackBuffer, size) == 0;
        } else {
            ok = pthread_attr_setstacksize(&attr, size) == 0;
        }
    }
    pthread_t thread{};
    ThreadStart *start = ok ? new (std::nothrow) ThreadStart{request->start, request->arg} : nullptr;
    ok = start != nullptr && pthread_create(&thread, &attr, startThread, start) == 0;
    if (!ok) delete start;
    pthread_attr_destroy(&attr);
    return ok ? toId(thread) : nullptr;
}

int32_t vexThreadJoin_platform(vexThreadId_platform thread) {
    return pthread_join(fromId(thread), nullptr) == 0 ? 0 : 1;
}

void vexThreadExit_platform() { pthread_exit(nullptr); }

vexThreadId_platform vexThreadGetCurrent_platform() { return toId(pthread_self()); }

bool vexThreadEqual_platform(vexThreadId_platform a, vexThreadId_platform b) {
    return pthread_equal(fromId(a), fromId(b)) != 0;
}

void vexThreadDestroy_platform(vexThreadId_platform thread) { (void)thread; }
