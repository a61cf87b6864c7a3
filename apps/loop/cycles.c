/* Runs itself again and again, 100 times in all: each run counts itself in a
   file, starts and joins a thread, makes and destroys a lock and a
   semaphore, allocates and frees, and asks for the running image again. The
   last run ends with 9. What one run takes, the loader must give back before
   the next. */
#include <stdint.h>
#include <stdio.h>

#include "vex/vex.h"

#define RUNS 100

static int32_t VEX_PCS worker(void *arg)
{
    return (int32_t)(intptr_t)arg + 1;
}

static int countRun(void)
{
    int runs = 0;
    FILE *f = fopen("cycles.txt", "r");
    if (f) {
        if (fscanf(f, "%d", &runs) != 1)
            runs = 0;
        fclose(f);
    }
    ++runs;
    f = fopen("cycles.txt", "w");
    if (!f)
        return -1;
    fprintf(f, "%d\n", runs);
    fclose(f);
    return runs;
}

int main(void)
{
    int runs = countRun();
    if (runs < 0) {
        printf("cycles: cannot write cycles.txt\n");
        return 1;
    }
    struct vexThreadFunctions T;
    if (vexExtGet(VEX_THREAD_EXT_NAME, &T, sizeof T) == 0) {
        int32_t h = T.Create(worker, (void *)(intptr_t)runs, 0, 0, 0);
        int32_t code = -1;
        if (h == 0 || T.Join(h, &code) != 0 || code != runs + 1) {
            printf("cycles: run %d: the thread gave %d\n", runs, (int)code);
            return 1;
        }
        T.LockDestroy(T.LockCreate());
        T.SemDestroy(T.SemCreate(1));
    }
    vexFree(vexMalloc(1000));
    if (runs < RUNS) {
        vexDeviceExecPushNext(NULL, NULL, NULL);
        return 2;
    }
    printf("cycles: %d runs\n", runs);
    return 9;
}
