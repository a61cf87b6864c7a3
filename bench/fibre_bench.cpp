// A fibre round trip (switch to a fibre and back) against a direct call of
// a function that does nothing, in alternating pairs; prints the cost of
// each and the median ratio of the pairs.
//
//   fibre_bench [--calls N] [--rounds R]      (default 1000000 calls)
//   fibre_bench [--calls N] --only direct|fibre --count C
//
// Each run of a side makes N calls or round trips. The fibre is made once
// before any side runs, so guest instruction counts of C and 2C runs give
// the exact cost of a side (bench/icount-ratio).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "bench/bench_pairs.h"
#include "exec/fibre.h"

namespace {

struct Bench {
    uint32_t calls = 1000000;
    vexFibre *fibre = nullptr;
    vexFibre *main = nullptr;
    bool stop = false;
    uint32_t sink = 0;
};

__attribute__((noinline)) void nothing(Bench &b) {
    ++b.sink;
    asm volatile("" ::: "memory");
}

// The fibre's side of each round trip: count, switch back.
int32_t bouncer(void *context) {
    auto &b = *static_cast<Bench *>(context);
    while (!b.stop) {
        ++b.sink;
        vexFibreSwitch_asm(b.main);
    }
    return 0;
}

void runDirect(uint32_t count, void *context) {
    auto &b = *static_cast<Bench *>(context);
    for (uint32_t k = 0; k < count; ++k)
        for (uint32_t i = 0; i < b.calls; ++i) nothing(b);
}

void runFibre(uint32_t count, void *context) {
    auto &b = *static_cast<Bench *>(context);
    for (uint32_t k = 0; k < count; ++k)
        for (uint32_t i = 0; i < b.calls; ++i) vexFibreSwitch_asm(b.fibre);
}

}  // namespace

int main(int argc, char **argv) {
    Bench b;
    // --calls is ours; the rest goes to the shared parser.
    std::vector<char *> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--calls") == 0 && i + 1 < argc) b.calls = std::strtoul(argv[++i], nullptr, 10);
        else rest.push_back(argv[i]);
    }
    vexBenchOptions o;
    if (!vexBenchParse(static_cast<int>(rest.size()), rest.data(), o)) return 2;

    if (vexFibreInit() != 0 || vexFibreInitTLS() != 0) {
        std::fprintf(stderr, "fibre_bench: no fibre block\n");
        return 1;
    }
    b.main = vexFibreGetCurrent();
    b.fibre = vexFibreCreate(bouncer, 65536, &b, nullptr, true);
    if (!b.fibre) {
        std::fprintf(stderr, "fibre_bench: no fibre (this needs the ARM build)\n");
        return 1;
    }

    const vexBenchSide sides[] = {{"direct", runDirect}, {"fibre", runFibre}};
    int status = 0;
    if (!vexBenchRunOnly(o, sides, std::size(sides), &b, &status)) {
        vexBenchPairResult r = vexBenchPairs(sides[0], sides[1], 1, &b, o.rounds);
        std::printf("direct call:       %8.2f ns\n", r.firstSeconds / b.calls * 1e9);
        std::printf("fibre round trip:  %8.2f ns\n", r.secondSeconds / b.calls * 1e9);
        std::printf("fibre / direct:    %8.2f (median of %d pairs)\n", r.ratio, o.rounds);
    }
    b.stop = true;
    int32_t end = vexFibreJoin(b.fibre);
    vexFibreTermTLS();
    vexFibreTerminate();
    if (end != 0) status = 1;
    return status;
}
