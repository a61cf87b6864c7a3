/* The first of two chained images: it asks for the second to run after it
   and ends with code 3, which the second is handed as the previous code. */
#include <stdio.h>

#include "vex/vex.h"

int main(void)
{
    printf("first image, previous code %d\n", (int)vexDeviceGetInt(15));
    if (vexDeviceExecPushNext("chain_second", NULL, NULL) != 0) {
        printf("could not push the second image\n");
        return 1;
    }
    return 3;
}
