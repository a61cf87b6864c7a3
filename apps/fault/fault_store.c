/* Stores through a wild pointer in its own code. Before the store it says
   where the storing function is, so that a test can check the address the
   loader's fault report gives for the faulting instruction. */
#include <stdint.h>
#include <stdio.h>

#include "vex/vex.h"

/* Read at run time, so the compiler cannot see the store is bad. */
static volatile uintptr_t s_target = 0x44;

__attribute__((noinline)) static void poke(void)
{
    *(volatile int32_t *)s_target = 1;
}

int main(void)
{
    char line[64];
    snprintf(line, sizeof line, "poke is at %p", (void *)poke);
    vexDebugOutputString(line);
    poke();
    vexDebugOutputString("the wild store came back");
    return 0;
}
