// The heaps' allocator against the C library's malloc on one mixed-size
// trace of allocations and frees: the rate of each and their ratio, measured
// in the same run.
//
//   alloc_bench [steps [heap|glibc|none]]    (default 2000000 steps, both)
//
// With one allocator named, the trace runs once for that one alone, so that
// guest instruction counts of runs with N and 2N steps give its exact cost
// per step (qemu-arm -d plugin -plugin libicount.so, see DESIGN.md); "none"
// only makes the trace, whose cost the other two include.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

template <typename Alloc, typename Free>
double run(const std::vector<Step> &trace, Alloc allocate, Free release, uint32_t *failures) {
    std::vector<void *> slots(kSlots, nullptr);
    auto start = std::chrono::steady_clock::now();
    for (const Step &s : trace) {
        void *&p = slots[s.slot];
        if (p) {
            release(p);
            p = nullptr;
        } else {
            p = allocate(s.size);
            if (p) static_cast<volatile char *>(p)[0] = 1;
            else ++*failures;
        }
    }
    for (void *&p : slots) {
        if (p) release(p);
        p = nullptr;
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count();
}

}  // namespace

int main(int argc, char **argv) {
    uint32_t steps = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 2000000;
    std::vector<Step> trace = makeTrace(steps);
    std::vector<uint64_t> region(kRegion / 8 + 1);
    static DL_Malloc heap;
    uint32_t failures = 0;
    auto ours = [](uint32_t n) { return DL_Malloc_malloc(&heap, n); };
    auto oursFree = [](void *p) { DL_Malloc_free(&heap, p); };
    auto libc = [](uint32_t n) { return std::malloc(n); };
    auto libcFree = [](void *p) { std::free(p); };
    if (argc > 2 && std::strcmp(argv[2], "none") == 0) return trace.empty();
    if (argc > 2) {
        bool mine = std::strcmp(argv[2], "heap") == 0;
        if (mine) DL_Malloc_init(&heap, region.data(), kRegion);
        double t = mine ? run(trace, ours, oursFree, &failures) : run(trace, libc, libcFree, &failures);
        std::printf("%s: %u steps in %.3f s\n", mine ? "heap allocator" : "glibc malloc", steps, t);
        return failures ? 1 : 0;
    }
    double best[2] = {1e30, 1e30};
    // Alternate the two, best of three each, so that neither gets the warmer
    // machine.
    for (int round = 0; round < 3; ++round) {
        DL_Malloc_init(&heap, region.data(), kRegion);
        best[0] = std::min(best[0], run(trace, ours, oursFree, &failures));
        best[1] = std::min(best[1], run(trace, libc, libcFree, &failures));
    }
    double ops = static_cast<double>(steps);
    std::printf("steps: %u (sizes 8 B to 32 KiB, %u slots)\n", steps, kSlots);
    std::printf("heap allocator: %.0f operations/s\n", ops / best[0]);
    std::printf("glibc malloc:   %.0f operations/s\n", ops / best[1]);
    std::printf("ratio (heap allocator / glibc): %.2f\n", best[1] / best[0]);
    if (failures) std::printf("failed allocations: %u\n", failures);
    return failures ? 1 : 0;
}
