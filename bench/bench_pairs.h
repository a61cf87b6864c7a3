// Two sides of a comparison measured in one run: each round runs both,
// the first side first on even rounds and second on odd ones, so neither
// always gets the warmer caches; the result is the median of the rounds'
// ratios (second side over first).
//
// A benchmark built on this also runs one side alone, for counting guest
// instructions under qemu (bench/icount-ratio):
//   BENCH --only NAME --count N     runs side NAME N times and prints nothing
//   BENCH --rounds R                 at least 11 rounds (default 11)
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

struct vexBenchSide {
    const char *name;
    // Runs the workload count times; what it computes goes into a sink the
    // benchmark keeps, so the compiler cannot drop it.
    void (*run)(uint32_t count, void *context);
};

struct vexBenchPairResult {
    double firstSeconds;   // median time of one count of the first side
    double secondSeconds;  // the same for the second side
    double ratio;          // median of the per-round ratios second / first
};

inline double vexBenchTime(const vexBenchSide &side, uint32_t count, void *context) {
    auto t0 = std::chrono::steady_clock::now();
    side.run(count, context);
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(t1 - t0).count();
}

inline double vexBenchMedian(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    if (n == 0) return 0;
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline vexBenchPairResult vexBenchPairs(const vexBenchSide &first, const vexBenchSide &second, uint32_t count,
                                        void *context, int rounds) {
    if (rounds < 11) rounds = 11;
    std::vector<double> a, b, r;
    // One untimed pass of each warms caches and lazy set-up.
    first.run(1, context);
    second.run(1, context);
    for (int i = 0; i < rounds; ++i) {
        double ta, tb;
        if (i % 2 == 0) {
            ta = vexBenchTime(first, count, context);
            tb = vexBenchTime(second, count, context);
        } else {
            tb = vexBenchTime(second, count, context);
            ta = vexBenchTime(first, count, context);
        }
        a.push_back(ta);
        b.push_back(tb);
        r.push_back(ta > 0 ? tb / ta : 0);
    }
    return {vexBenchMedian(a) / count, vexBenchMedian(b) / count, vexBenchMedian(r)};
}

// Options shared by every benchmark.
struct vexBenchOptions {
    const char *only = nullptr;  // run this side alone
    uint32_t count = 0;          // with --only: how many times
    int rounds = 11;
};

// Reads the options; prints a line and returns false on a bad one.
inline bool vexBenchParse(int argc, char **argv, vexBenchOptions &o) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            o.only = argv[++i];
        } else if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc) {
            o.count = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            o.rounds = std::max(11, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "%s: usage: [--rounds R] | --only SIDE --count N\n", argv[0]);
            return false;
        }
    }
    return true;
}

// With --only, runs the named side of sides and returns true (the
// benchmark then ends); *status is 2 when no side has that name.
inline bool vexBenchRunOnly(const vexBenchOptions &o, const vexBenchSide *sides, size_t n, void *context,
                            int *status) {
    if (!o.only) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::strcmp(sides[i].name, o.only) == 0) {
            sides[i].run(o.count, context);
            *status = 0;
            return true;
        }
    }
    std::fprintf(stderr, "no side named %s\n", o.only);
    *status = 2;
    return true;
}
