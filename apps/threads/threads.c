/* Threads of the "vexThread" extension. Eight workers, half on stacks the
   runtime gives them and half on stacks of the image's own, pass a counter
   round a ring of semaphores, each step under a lock, then race to bump a
   second counter under the lock; each ends with a code of its own, which
   its join returns. A ninth thread waits on a semaphore nobody posts and is
   cancelled there. A tenth is still running when main returns: the image
   ends only after it, and its exit handler says so.

   With "ThreadsWorkerExit" set in group "vex" a worker ends the whole image
   with vexDeviceExit and that code while main waits for it. Without the
   extension (a loader that runs with "DisableThunks" 1 has none) the image
   says so and ends with code 31. */
#include <stdio.h>
#include <string.h>

#include "vex/vex.h"

#define WORKERS 8
#define ROUNDS 25
#define BUMPS 200
#define STACK_SIZE (64 * 1024)
#define OK_CODE 30
#define NO_THREADS_CODE 31

static struct vexThreadFunctions T;
static int32_t s_lock;
static int32_t s_ring[WORKERS];
static int32_t s_passed;          /* the counter passed round the ring */
static int32_t s_bumped;          /* the counter the workers race for */
static int32_t s_outOfTurn;       /* ring steps that saw the wrong count */
static int32_t s_self[WORKERS];   /* each worker's own handle, as it sees it */
static int32_t s_stackLocal[WORKERS];
static char s_stacks[WORKERS / 2][STACK_SIZE] __attribute__((aligned(16)));

static int32_t VEX_PCS worker(void *arg)
{
    int32_t i = (int32_t)(intptr_t)arg;
    volatile int32_t here = i;
    s_self[i] = T.GetCurrent();
    /* An image stack must be the one the worker runs on. */
    if (i % 2) {
        const char *at = (const char *)&here;
        const char *base = s_stacks[i / 2];
        s_stackLocal[i] = at >= base && at < base + STACK_SIZE;
    } else {
        s_stackLocal[i] = 1;
    }
    for (int32_t round = 0; round < ROUNDS; ++round) {
        if (T.SemWait(s_ring[i], -1) != 0) return 1;
        if (T.LockAcquire(s_lock, -1) != 0) return 2;
        if (s_passed != round * WORKERS + i) ++s_outOfTurn;
        ++s_passed;
        T.LockRelease(s_lock);
        T.SemPost(s_ring[(i + 1) % WORKERS]);
    }
    for (int32_t k = 0; k < BUMPS; ++k) {
        if (T.LockAcquire(s_lock, -1) != 0) return 3;
        /* A read, a runtime call, a write: without the lock another worker
           gets in between. */
        int32_t seen = s_bumped;
        (void)vexDeviceGetInt(15);
        s_bumped = seen + 1;
        T.LockRelease(s_lock);
    }
    return 100 + i;
}

static int32_t s_never;
static int32_t s_victimReady;

static int32_t VEX_PCS victim(void *arg)
{
    (void)arg;
    T.SemPost(s_victimReady);
    T.SemWait(s_never, -1);
    return 99;
}

static int32_t VEX_PCS exiter(void *arg)
{
    vexDeviceExit((int32_t)(intptr_t)arg);
    return 98;
}

static int32_t s_tick;

static void VEX_PCS lateExitHandler(void)
{
    vexDebugOutputString("threads: the late thread's exit handler ran\n");
}

static int32_t VEX_PCS late(void *arg)
{
    (void)arg;
    for (;;) {
        T.SemWait(s_tick, 5);
        (void)vexDeviceGetInt(15);
    }
    return 97;
}

static int fail(const char *what, int32_t value)
{
    printf("threads: %s (%d, error %d)\n", what, (int)value, (int)T.GetError());
    return 1;
}

int main(void)
{
    if (vexExtGet(VEX_THREAD_EXT_NAME, &T, sizeof T) != 0) {
        printf("threads: vexExtGet gives 1, no threads\n");
        return NO_THREADS_CODE;
    }
    int32_t exitCode = 0;
    if (vexConfigGetInt("vex", "ThreadsWorkerExit", &exitCode) != 0) exitCode = 0;

    s_lock = T.LockCreate();
    if (!s_lock) return fail("no lock", 0);
    for (int i = 0; i < WORKERS; ++i) {
        s_ring[i] = T.SemCreate(0);
        if (!s_ring[i]) return fail("no semaphore", i);
    }
    int32_t handles[WORKERS];
    for (int i = 0; i < WORKERS; ++i) {
        /* Even workers on the runtime's stacks, odd ones on the image's. */
        uint32_t size = i % 2 ? STACK_SIZE : 0;
        void *buffer = i % 2 ? s_stacks[i / 2] : NULL;
        handles[i] = T.Create(worker, (void *)(intptr_t)i, NULL, size, buffer);
        if (handles[i] < 4000) return fail("a worker was not created", i);
    }
    if (T.Count() != WORKERS + 1) return fail("thread count with the workers", T.Count());

    if (exitCode != 0) {
        int32_t e = T.Create(exiter, (void *)(intptr_t)exitCode, NULL, 0, NULL);
        int32_t result = -1;
        T.Join(e, &result);
        (void)vexDeviceGetInt(15);
        printf("threads: main went on after the worker's exit\n");
        return 1;
    }

    T.SemPost(s_ring[0]);
    for (int i = 0; i < WORKERS; ++i) {
        int32_t result = -1;
        if (T.Join(handles[i], &result) != 0) return fail("join failed", i);
        if (result != 100 + i) return fail("a worker's code", result);
        if (s_self[i] != handles[i]) return fail("a worker's own handle", s_self[i]);
        if (!s_stackLocal[i]) return fail("a worker not on its image stack", i);
    }
    if (s_passed != WORKERS * ROUNDS || s_outOfTurn != 0) return fail("the ring's counter", s_passed);
    if (s_bumped != WORKERS * BUMPS) return fail("the locked counter", s_bumped);
    if (T.Count() != 1) return fail("thread count after the joins", T.Count());
    printf("threads: %d workers joined with their codes, counters %d and %d\n", WORKERS, (int)s_passed,
           (int)s_bumped);

    s_never = T.SemCreate(0);
    s_victimReady = T.SemCreate(0);
    int32_t v = T.Create(victim, NULL, NULL, 0, NULL);
    if (!v || T.SemWait(s_victimReady, -1) != 0) return fail("no waiting thread", v);
    /* Give it time to be inside its wait; the wait times out here. */
    T.SemWait(s_never, 50);
    if (T.Cancel(v) != 0) return fail("cancel refused", v);
    int32_t result = -1;
    if (T.Join(v, &result) != 0 || result != 0) return fail("the cancelled thread's code", result);
    printf("threads: the waiting thread was cancelled and ended with 0\n");

    s_tick = T.SemCreate(0);
    int32_t l = T.Create(late, NULL, lateExitHandler, 0, NULL);
    if (!l) return fail("no late thread", 0);
    printf("threads: main returns %d\n", OK_CODE);
    return OK_CODE;
}
