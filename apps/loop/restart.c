/* Restarts itself once: the first run counts itself in a file and asks for
   the running image again; the second run sees the count and ends with 9. */
#include <stdio.h>

#include "vex/vex.h"

int main(void)
{
    int runs = 0;
    FILE *f = fopen("runs.txt", "r");
    if (f) {
        if (fscanf(f, "%d", &runs) != 1)
            runs = 0;
        fclose(f);
    }
    ++runs;
    f = fopen("runs.txt", "w");
    if (!f) {
        printf("cannot write runs.txt\n");
        return 1;
    }
    fprintf(f, "%d\n", runs);
    fclose(f);
    printf("run %d\n", runs);
    if (runs == 1) {
        vexDeviceExecPushNext(NULL, NULL, NULL);
        return 2;
    }
    return 9;
}
