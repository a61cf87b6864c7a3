// Application code on a game stack: a fibre of the calling thread whose
// stack the application's code runs on, entered from the thread's own stack.
#include "device/standin.h"
#include "exec/stack_switch.h"

VEX_STANDIN("the entry runs in a fibre on a game stack");
int32_t vexStackSwitchThreadNew(vexAppEntryFunc entry, void *arg, uint32_t, void *, bool *ok) {
    if (ok) *ok = true;
    return entry(arg);
}
