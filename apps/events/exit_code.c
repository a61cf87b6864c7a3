/* The exit callback chooses the exit code. Main registers it and yields
   until it has run; the callback sets the code with vexDeviceSetInt(15) to
   "ExitCallbackCode" in group "vex" (23 when unset). Main then ends its own
   thread through the thread extension's Exit, which picks no code of its
   own, so the loader ends with the callback's. Whatever asks for the quit
   (AutoStop, the navigator, the window) comes the same way.

   Without a callback after the quit the image says so and ends with 1. */
#include <stdio.h>

#include "vex/vex.h"

#define DEFAULT_CODE 23
/* Yields allowed between seeing the quit and the callback's run. */
#define LATE_YIELDS 200

static struct vexThreadFunctions T;
static int32_t s_code = DEFAULT_CODE;
static int32_t s_calls;
static int32_t s_callbackThread;
static int32_t s_quitSeenInCallback;

static int32_t VEX_PCS onExit(void *eventData, void *user)
{
    (void)eventData;
    ++s_calls;
    s_callbackThread = T.GetCurrent();
    s_quitSeenInCallback = vexDeviceCheckQuitRequest();
    vexDeviceSetInt(15, *(int32_t *)user);
    return 0;
}

int main(void)
{
    if (vexExtGet(VEX_THREAD_EXT_NAME, &T, sizeof T) != 0) {
        printf("exit: no thread extension\n");
        return 1;
    }
    if (vexConfigGetInt("vex", "ExitCallbackCode", &s_code) != 0) s_code = DEFAULT_CODE;
    const int32_t self = T.GetCurrent();
    if (vexDeviceRegister(2, onExit, &s_code) != 0) {
        printf("exit: the exit callback was refused\n");
        return 1;
    }
    printf("exit: waiting for the quit\n");

    int32_t late = 0;
    while (s_calls == 0 && late < LATE_YIELDS) {
        vexDeviceYield(10);
        if (vexDeviceCheckQuitRequest()) ++late;
    }
    if (s_calls == 0) {
        printf("exit: the quit came but the exit callback never ran\n");
        return 1;
    }
    /* A second delivery would show here. */
    for (int i = 0; i < 5; ++i) vexDeviceYield(10);
    printf("exit: the exit callback ran %d time(s), %s, %s\n", (int)s_calls,
           s_callbackThread == self ? "on main" : "not on main",
           s_quitSeenInCallback ? "with the quit requested" : "before any quit");
    fflush(stdout);
    T.Exit(0);
    printf("exit: main came back from its Exit\n");
    return 1;
}
