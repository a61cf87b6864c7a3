/* Timers of two threads. Main and a worker each set three timers, in an
   order that is not the order they fall due, then yield until all three
   have fired. Every firing is recorded in the log of the thread that set
   the timer, with the thread it ran on and whether the setting thread was
   inside a yield. After the join main prints each log, oldest firing first:

     timers: main 10 ms on main in a yield

   The image ends with 0, or 1 when the worker cannot be had. */
#include <stdio.h>

#include "vex/vex.h"

#define SIDES 2
#define TIMERS 3
#define MAX_FIRINGS 8
/* Yields this long or longer sleep; shorter ones close together only tick. */
#define YIELD_MS 10
/* A bound only for a runtime that never fires: far beyond the longest timer. */
#define GIVE_UP_MS 5000

struct Firing {
    int32_t ms;
    int32_t thread;
    int32_t inYield;
};

struct Side {
    const char *name;
    int32_t handle;
    volatile int32_t inYield;
    int32_t count;
    struct Firing fired[MAX_FIRINGS];
};

struct Timer {
    int32_t side;
    int32_t ms;
};

static struct vexThreadFunctions T;
static struct Side s_sides[SIDES] = {{"main"}, {"worker"}};
/* Set in this order; they fall due in another. */
static struct Timer s_timers[SIDES][TIMERS] = {
    {{0, 30}, {0, 10}, {0, 20}},
    {{1, 25}, {1, 5}, {1, 15}},
};
static int32_t s_setFailures;

static int32_t VEX_PCS onTimer(void *eventData, void *user)
{
    (void)eventData;
    const struct Timer *timer = user;
    struct Side *setter = &s_sides[timer->side];
    if (setter->count < MAX_FIRINGS) {
        struct Firing *f = &setter->fired[setter->count];
        f->ms = timer->ms;
        f->thread = T.GetCurrent();
        f->inYield = setter->inYield;
    }
    ++setter->count;
    return 0;
}

static void runTimers(int32_t side)
{
    struct Side *s = &s_sides[side];
    s->handle = T.GetCurrent();
    for (int i = 0; i < TIMERS; ++i)
        if (vexTimerSetTimer((uint32_t)s_timers[side][i].ms, onTimer, &s_timers[side][i]) != 0) ++s_setFailures;
    const int64_t start = vexTimerGetMs();
    while (s->count < TIMERS && vexTimerGetMs() - start < GIVE_UP_MS) {
        s->inYield = 1;
        vexDeviceYield(YIELD_MS);
        s->inYield = 0;
    }
    /* A timer that fires twice would show in a few more yields. */
    for (int n = 0; n < 5; ++n) {
        s->inYield = 1;
        vexDeviceYield(YIELD_MS);
        s->inYield = 0;
    }
}

static int32_t VEX_PCS worker(void *arg)
{
    (void)arg;
    runTimers(1);
    return 0;
}

static const char *threadName(int32_t handle)
{
    for (int i = 0; i < SIDES; ++i)
        if (s_sides[i].handle == handle) return s_sides[i].name;
    return "another thread";
}

int main(void)
{
    if (vexExtGet(VEX_THREAD_EXT_NAME, &T, sizeof T) != 0) {
        printf("timers: no thread extension\n");
        return 1;
    }
    int32_t w = T.Create(worker, NULL, NULL, 0, NULL);
    if (!w) {
        printf("timers: no worker\n");
        return 1;
    }
    runTimers(0);
    T.Join(w, NULL);

    if (s_setFailures) printf("timers: %d timers were refused\n", (int)s_setFailures);
    for (int i = 0; i < SIDES; ++i) {
        const struct Side *s = &s_sides[i];
        int32_t shown = s->count < MAX_FIRINGS ? s->count : MAX_FIRINGS;
        for (int k = 0; k < shown; ++k) {
            const struct Firing *f = &s->fired[k];
            printf("timers: %s %d ms on %s %s\n", s->name, (int)f->ms, threadName(f->thread),
                   f->inYield ? "in a yield" : "outside a yield");
        }
    }
    return 0;
}
