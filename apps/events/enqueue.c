/* Work posted from main to a worker with the thread extension's
   EnqueueCallback. The worker waits on a semaphore while main posts and then
   yields a few times itself; only then does main let the worker go on. The
   worker counts the runs before its first yield and after it, and yields a
   while longer. Every run records the thread it ran on, whether the worker
   was inside a yield, and what it was passed. After the join main prints:

     enqueue: runs before the worker's first yield: 0
     enqueue: runs after it: 1
     enqueue: ran on the worker in a yield, event data null, the posted user data

   (the last line once for each run), then "enqueue: runs in all: N". */
#include <stdio.h>

#include "vex/vex.h"

#define MAX_RUNS 4
#define LATER_YIELDS 20

struct Run {
    int32_t thread;
    int32_t inYield;
    int32_t dataNull;
    int32_t userRight;
};

static struct vexThreadFunctions T;
static int32_t s_ready, s_posted;
static int32_t s_worker;
static volatile int32_t s_workerInYield;
static volatile int32_t s_runs;
static struct Run s_run[MAX_RUNS];
static int32_t s_beforeYield, s_afterFirstYield;
static int32_t s_tag = 77;

static int32_t VEX_PCS posted(void *eventData, void *user)
{
    if (s_runs < MAX_RUNS) {
        struct Run *r = &s_run[s_runs];
        r->thread = T.GetCurrent();
        r->inYield = s_workerInYield;
        r->dataNull = eventData == NULL;
        r->userRight = user == &s_tag;
    }
    ++s_runs;
    return 0;
}

static void workerYield(int32_t ms)
{
    s_workerInYield = 1;
    vexDeviceYield(ms);
    s_workerInYield = 0;
}

static int32_t VEX_PCS worker(void *arg)
{
    (void)arg;
    s_worker = T.GetCurrent();
    T.SemPost(s_ready);
    T.SemWait(s_posted, -1);
    s_beforeYield = s_runs;
    workerYield(0);
    s_afterFirstYield = s_runs;
    for (int i = 0; i < LATER_YIELDS; ++i) workerYield(10);
    return 0;
}

int main(void)
{
    if (vexExtGet(VEX_THREAD_EXT_NAME, &T, sizeof T) != 0) {
        printf("enqueue: no thread extension\n");
        return 1;
    }
    s_ready = T.SemCreate(0);
    s_posted = T.SemCreate(0);
    int32_t w = T.Create(worker, NULL, NULL, 0, NULL);
    if (!w || T.SemWait(s_ready, -1) != 0) {
        printf("enqueue: no worker\n");
        return 1;
    }
    if (T.EnqueueCallback(w, posted, &s_tag) != 0) {
        printf("enqueue: the post was refused (error %d)\n", (int)T.GetError());
        return 1;
    }
    /* Main's own yields must leave the worker's callback alone. */
    for (int i = 0; i < 4; ++i) vexDeviceYield(10);
    T.SemPost(s_posted);
    T.Join(w, NULL);

    printf("enqueue: runs before the worker's first yield: %d\n", (int)s_beforeYield);
    printf("enqueue: runs after it: %d\n", (int)s_afterFirstYield);
    int32_t shown = s_runs < MAX_RUNS ? s_runs : MAX_RUNS;
    for (int i = 0; i < shown; ++i) {
        const struct Run *r = &s_run[i];
        printf("enqueue: ran on %s %s, event data %s, %s\n", r->thread == s_worker ? "the worker" : "another thread",
               r->inYield ? "in a yield" : "outside a yield", r->dataNull ? "null" : "not null",
               r->userRight ? "the posted user data" : "other user data");
    }
    printf("enqueue: runs in all: %d\n", (int)s_runs);
    return 0;
}
