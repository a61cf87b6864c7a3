/* An image built from its own static libraries, which call the C library
   (snprintf, strlen, qsort), one of them in C++ and reached only through the
   other: prints what the libraries work out and ends with the median they
   found, so a wrong result shows in the exit code too. */
#include <stdio.h>

#include "textutil.h"
#include "wordcount.h"

int main(void)
{
    printf("wordcount ready: %d\n", wordcount_ready());

    char text[16];
    int needed = textutil_pair(text, sizeof text, "answer", 42);
    printf("pair: %s (%d)\n", text, needed);

    /* Too small a buffer: the text is cut, the length is still the whole. */
    needed = textutil_pair(text, 6, "answer", 42);
    printf("short pair: %s (%d)\n", text, needed);

    static const char *const words[] = {"loader", "image", "relocation", "stack", "executive"};
    printf("longest word: %s\n", words[textutil_longest(words, 3)]);
    static const char *const even[] = {"arm", "thumb", "stack", "heap"};
    printf("words as long as the longest: %d\n", wordcount_longest_ties(even, 4));

    int values[] = {31, 4, 15, 9, 26, 5, 23};
    int median = textutil_sorted_median(values, 7);
    printf("sorted:");
    for (int i = 0; i < 7; i++)
        printf(" %d", values[i]);
    printf("\nmedian: %d\n", median);
    return median;
}
