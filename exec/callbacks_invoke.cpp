// One application function called as a callback.
#include "device/standin.h"
#include "exec/callbacks.h"
#include "exec/stack_switch.h"

VEX_STANDIN("the lock is given up and the call runs on the game stack");
int64_t vexCallbacksInvoke(void *fn, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5) {
    return vexStackSwitchCallCallback(fn, a1, a2, a3, a4, a5, 0, 0);
}
