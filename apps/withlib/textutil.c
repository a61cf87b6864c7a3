/*
 * Small helpers over the C library that keep no state between calls.
 */
#include "textutil.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int textutil_pair(char *out, size_t size, const char *key, int value)
{
    return snprintf(out, size, "%s=%d", key, value);
}

int textutil_longest(const char *const *words, int count)
{
    int best = -1;
    size_t bestLength = 0;
    for (int i = 0; i < count; i++) {
        size_t length = strlen(words[i]);
        /* Testing best < 0 lets an empty first word be chosen. */
        if (best < 0 || length > bestLength) {
            best = i;
            bestLength = length;
        }
    }
    return best;
}

static int compareInts(const void *a, const void *b)
{
    int x = *(const int *)a, y = *(const int *)b;
    /* Subtracting x - y could overflow; INT_MIN against 1 gives 0 - 1 = -1 here. */
    return (x > y) - (x < y);
}

int textutil_sorted_median(int *values, int count)
{
    if (count <= 0)
        return 0;
    qsort(values, (size_t)count, sizeof *values, compareInts);
    /* Four values give index 3 / 2 = 1. */
    return values[(count - 1) / 2];
}
