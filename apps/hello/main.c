/* The sample application: says hello through the C library's stdio, shows
   that heap memory and floating-point formatting work, and ends with the exit
   code its configuration chooses ("HelloExitCode" in group "vex"). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vex/vex.h"

int main(int argc, char **argv)
{
    (void)argc;
    (void)argv;
    printf("Hello from a vex image\n");

    char *copy = malloc(64);
    if (!copy) {
        printf("no memory\n");
        return 2;
    }
    snprintf(copy, 64, "%.3f", 2.0 / 3.0);
    printf("two thirds is %s\n", copy);
    free(copy);

    int32_t code = 0;
    if (vexConfigGetInt("vex", "HelloExitCode", &code) != 0) code = 0;
    return (int)code;
}
