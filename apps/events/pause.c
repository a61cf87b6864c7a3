/* The pause and unpause callbacks. Main registers both and yields until the
   unpause has come, or until a quit is asked for. Each callback records
   which it was and the thread it ran on; main prints them in the order they
   ran:

     pause: pause on main
     pause: unpause on main

   and "pause: quit before the unpause" when the quit ended the wait. The
   image ends with 0. */
#include <stdio.h>

#include "vex/vex.h"

#define MAX_CALLS 8

struct Call {
    const char *what;
    int32_t thread;
};

static struct vexThreadFunctions T;
static struct Call s_calls[MAX_CALLS];
static int32_t s_count;
static volatile int32_t s_unpaused;

static int32_t VEX_PCS onDevice(void *eventData, void *user)
{
    (void)eventData;
    const char *what = user;
    if (s_count < MAX_CALLS) {
        s_calls[s_count].what = what;
        s_calls[s_count].thread = T.GetCurrent();
    }
    ++s_count;
    if (what[0] == 'u') s_unpaused = 1;
    return 0;
}

int main(void)
{
    if (vexExtGet(VEX_THREAD_EXT_NAME, &T, sizeof T) != 0) {
        printf("pause: no thread extension\n");
        return 1;
    }
    const int32_t self = T.GetCurrent();
    /* Unpause last: once it is registered, so is everything. */
    if (vexDeviceRegister(0, onDevice, "pause") != 0 || vexDeviceRegister(1, onDevice, "unpause") != 0) {
        printf("pause: a callback was refused\n");
        return 1;
    }
    printf("pause: waiting for focus changes\n");
    while (!s_unpaused && !vexDeviceCheckQuitRequest()) vexDeviceYield(10);
    /* A late or repeated call would show in a few more yields. */
    for (int i = 0; i < 5; ++i) vexDeviceYield(10);

    int32_t shown = s_count < MAX_CALLS ? s_count : MAX_CALLS;
    for (int i = 0; i < shown; ++i)
        printf("pause: %s on %s\n", s_calls[i].what, s_calls[i].thread == self ? "main" : "another thread");
    if (!s_unpaused) printf("pause: quit before the unpause\n");
    return 0;
}
