/* A small library of text helpers that an image links as a static library. */
#ifndef TEXTUTIL_H
#define TEXTUTIL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes "key=value" into out (at most size bytes, always terminated) and
   returns the length the whole text needs, as snprintf does. */
int textutil_pair(char *out, size_t size, const char *key, int value);

/* The index of the longest of count words (the first of equal ones), or -1
   when there are none. */
int textutil_longest(const char *const *words, int count);

/* Sorts count integers in place, smallest first, and returns their median
   (the lower middle one for an even count); 0 when count is 0. */
int textutil_sorted_median(int *values, int count);

#ifdef __cplusplus
}
#endif

#endif
