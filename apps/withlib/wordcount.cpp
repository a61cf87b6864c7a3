// C++ without its run-time library: a class template, and a global object
// that the start-up code constructs before main and that exit destroys,
// which says so through the runtime (the SDK's headers come from vex::sdk).
#include "wordcount.h"

#include "textutil.h"
#include "vex/vex.h"

#include <stdio.h>
#include <string.h>

namespace {

template <typename Count, int Buckets>
class Histogram {
public:
    void add(size_t bucket)
    {
        if (bucket < Buckets)
            ++counts_[bucket];
    }
    Count at(size_t bucket) const { return bucket < Buckets ? counts_[bucket] : 0; }

private:
    Count counts_[Buckets] = {};
};

struct Lifetime {
    int ready;
    Lifetime() : ready(1) {}
    ~Lifetime() { vexDebugOutputString("wordcount: torn down\n"); }
};

Lifetime g_lifetime;

} // namespace

int wordcount_ready(void) { return g_lifetime.ready; }

int wordcount_longest_ties(const char *const *words, int count)
{
    int longest = textutil_longest(words, count);
    if (longest < 0)
        return 0;
    Histogram<int, 64> lengths;
    for (int i = 0; i < count; i++)
        lengths.add(strlen(words[i]));
    return lengths.at(strlen(words[longest]));
}
