// The heaps' allocator against the C library's malloc on one mixed-size
// trace of allocations and frees, in alternating pairs; prints the rate of
// each and the median ratio of the pairs.
//
//   alloc_bench [--steps N] [--rounds R]       (default 1000000 steps)
//   alloc_bench [--steps N] --only heap|glibc --count C
//
// The sides are "heap" and "glibc"; each run replays the whole trace. The
// trace is made once before any side runs, so guest instruction counts of
// C and 2C runs give the exact cost of a side (bench/icount-ratio).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "bench/bench_pairs.h"
#include "memory/dl_malloc.h"

namespace {

constexpr uint32_t kSlots = 1024;
constexpr uint32_t kRegion = 32u << 20;

// Each step frees the slot's block if it holds one, else allocates: small
// blocks most of the time, now and then one of up to 32 KiB.
struct Step {
    uint32_t slot;
    uint32_t size;
};

std::vector<Step> makeTrace(uint32_t steps) {
    std::vector<Step> trace(steps);
    uint32_t x = 12345;
    auto next = [&] { return x = x * 1664525u + 1013904223u; };
    for (Step &s : trace) {
        s.slot = (next() >> 8) % kSlots;
        uint32_t kind = (next() >> 8) % 100, r = next() >> 8;
        if (kind < 60) s.size = 8 + r % 57;
        else if (kind < 90) s.size = 65 + r % 448;
        else if (kind < 99) s.size = 513 + r % 3584;
        else s.size = 4097 + r % 28672;
    }
    return trace;
}

struct Bench {
    std::vector<Step> trace;
    std::vector<uint64_t> region;
    DL_Malloc heap;
    uint32_t failures = 0;
};

template <typename Alloc, typename Free>
void replay(Bench &b, Alloc allocate, Free release) {
    std::vector<void *> slots(kSlots, nullptr);
    for (const Step &s : b.trace) {
        void *&p = slots[s.slot];
        if (p) {
            release(p);
            p = nullptr;
        } else {
            p = allocate(s.size);
            if (p) static_cast<volatile char *>(p)[0] = 1;
            else ++b.failures;
        }
    }
    for (void *&p : slots) {
        if (p) release(p);
        p = nullptr;
    }
}

Bench &bench(void *context) { return *static_cast<Bench *>(context); }

void runHeap(uint32_t count, void *context) {
    Bench &b = bench(context);
    for (uint32_t k = 0; k < count; ++k) {
        // A fresh heap each time, so every replay starts alike.
        DL_Malloc_init(&b.heap, b.region.data(), kRegion);
        replay(b, [&](uint32_t n) { return DL_Malloc_malloc(&b.heap, n); },
               [&](void *p) { DL_Malloc_free(&b.heap, p); });
    }
}

void runGlibc(uint32_t count, void *context) {
    Bench &b = bench(context);
    for (uint32_t k = 0; k < count; ++k) {
        replay(b, [](uint32_t n) { return std::malloc(n); }, [](void *p) { std::free(p); });
    }
}

const vexBenchSide kSides[] = {{"heap", runHeap}, {"glibc", runGlibc}};

}  // namespace

int main(int argc, char **argv) {
    // --steps is this benchmark's own; the rest are the shared options.
    uint32_t steps = 1000000;
    std::vector<char *> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--steps") == 0 && i + 1 < argc) {
            steps = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else {
            rest.push_back(argv[i]);
        }
    }
    vexBenchOptions options;
    if (!vexBenchParse(static_cast<int>(rest.size()), rest.data(), options)) return 2;

    static Bench b;
    b.trace = makeTrace(steps);
    b.region.assign(kRegion / 8 + 1, 0);
    int status = 0;
    if (vexBenchRunOnly(options, kSides, std::size(kSides), &b, &status)) return status ? status : b.failures != 0;

    vexBenchPairResult r = vexBenchPairs(kSides[0], kSides[1], 1, &b, options.rounds);
    double ops = static_cast<double>(steps);
    std::printf("steps: %u (sizes 8 B to 32 KiB, %u slots), %d rounds\n", steps, kSlots, options.rounds);
    std::printf("heap allocator: %.0f operations/s\n", ops / r.firstSeconds);
    std::printf("glibc malloc:   %.0f operations/s\n", ops / r.secondSeconds);
    std::printf("rate ratio heap allocator / glibc (median of pairs): %.2f\n", r.ratio);
    if (b.failures) std::printf("failed allocations: %u\n", b.failures);
    return b.failures ? 1 : 0;
}
