/* Hands a runtime function a pointer it cannot write through: the fault
   happens inside the runtime, and the loader's report names the function. */
#include <stdint.h>

#include "vex/vex.h"

/* Read at run time, so the compiler cannot see the pointer is bad. */
static volatile uintptr_t s_manager = 0x10;

int main(void)
{
    vexDebugOutputString("asking for the memory manager");
    vexMemoryGetUserMemMgr((struct vexMemoryManager *)s_manager);
    vexDebugOutputString("the bad pointer came back");
    return 0;
}
