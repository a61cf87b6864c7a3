/* Asks for the image "sub/second" to run after it: that image runs with
   "sub" as the root of its files. */
#include <stdio.h>

#include "vex/vex.h"

int main(void)
{
    printf("first image, pushing sub/second\n");
    if (vexDeviceExecPushNext("sub/second", NULL, NULL) != 0) {
        printf("could not push sub/second\n");
        return 1;
    }
    return 0;
}
