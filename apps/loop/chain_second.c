/* The second chained image: reports the code the first one ended with and
   ends with that code plus 4, through vexDeviceExit rather than main's
   return. */
#include <stdio.h>

#include "vex/vex.h"

int main(void)
{
    int previous = (int)vexDeviceGetInt(15);
    printf("second image, previous code %d\n", previous);
    fflush(stdout);
    vexDeviceExit(previous + 4);
    printf("vexDeviceExit returned\n");
    return 1;
}
