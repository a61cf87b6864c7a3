/* The runtime's error notification. The image registers debug callback 1,
   which records the text it is given and answers "DebugAnswer" from group
   "vex" (0 when unset): 0 keeps the runtime from showing the message, 1 lets
   it through. Then it allocates from heap 3, which nobody created, so that
   the runtime has something to say, and prints what the callback saw:

     debug: the callback ran 1 time(s), told "...", answered 0

   The image ends with 0. */
#include <stdio.h>
#include <string.h>

#include "vex/vex.h"

#define UNCREATED_HEAP 3

static int32_t s_answer;
static int32_t s_calls;
static char s_told[256];

static int32_t VEX_PCS onError(void *eventData, void *user)
{
    ++s_calls;
    const char *text = eventData;
    strncpy(s_told, text ? text : "(null)", sizeof s_told - 1);
    return *(int32_t *)user;
}

int main(void)
{
    if (vexConfigGetInt("vex", "DebugAnswer", &s_answer) != 0) s_answer = 0;
    if (vexDebugRegister(1, onError, &s_answer) != 0) {
        printf("debug: the error callback was refused\n");
        return 1;
    }
    vexMemorySetInt(0, UNCREATED_HEAP);
    void *p = vexMallocBase(16);
    vexMemorySetInt(0, 0);
    printf("debug: vexMallocBase on heap %d gave %s\n", UNCREATED_HEAP, p ? "memory" : "null");
    printf("debug: the callback ran %d time(s), told \"%s\", answered %d\n", (int)s_calls, s_told, (int)s_answer);
    return 0;
}
