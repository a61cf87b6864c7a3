/* Word statistics from a C++ library with a C interface. */
#ifndef WORDCOUNT_H
#define WORDCOUNT_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 once the library's global object has been constructed. */
int wordcount_ready(void);

/* How many of count words have the same length as the longest of them. */
int wordcount_longest_ties(const char *const *words, int count);

#ifdef __cplusplus
}
#endif

#endif
