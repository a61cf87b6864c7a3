/* Time for the C library: the calendar from the runtime's UTC clock, the
   processor time as the milliseconds the image has been running. */
#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <sys/time.h>
#include <sys/times.h>
#include <time.h>

#include "vex/vex.h"

static int64_t s_startMs;

/* Runs with the image's constructors, so clock() starts near 0. */
__attribute__((constructor)) static void markStart(void) { s_startMs = vexTimerGetMs(); }

/* Milliseconds since the Epoch, or -1 with errno when the clock fails. */
static int64_t utcMs(void)
{
    int64_t ms = vexTimerGetUTC();
    if (ms < 0) errno = EIO;
    return ms;
}

int _gettimeofday(struct timeval *tv, void *tz)
{
    int64_t ms = utcMs();
    if (ms < 0) return -1;
    if (tv) {
        tv->tv_sec = (time_t)(ms / 1000);
        tv->tv_usec = (suseconds_t)(ms % 1000) * 1000;
    }
    /* The runtime keeps no zone for the C library: UTC, no daylight time. */
    if (tz) memset(tz, 0, sizeof(struct timezone));
    return 0;
}

time_t time(time_t *out)
{
    int64_t ms = utcMs();
    time_t t = ms < 0 ? (time_t)-1 : (time_t)(ms / 1000);
    if (out) *out = t;
    return t;
}

/* Clock ticks since the image started. */
static clock_t ticks(void)
{
    int64_t ms = vexTimerGetMs() - s_startMs;
    if (ms < 0) ms = 0;
    return (clock_t)(ms * CLOCKS_PER_SEC / 1000);
}

/* All of the image's time counts as its own user time: the runtime does not
   tell the image's share of the processor apart from the rest. */
clock_t _times(struct tms *t)
{
    clock_t now = ticks();
    if (t) {
        t->tms_utime = now;
        t->tms_stime = 0;
        t->tms_cutime = 0;
        t->tms_cstime = 0;
    }
    return now;
}

clock_t clock(void) { return ticks(); }
