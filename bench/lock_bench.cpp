// The global lock against a pthread mutex: taken and released by one thread
// (uncontended), and by two threads at once with a short critical section
// (contended; the fast kind sleeps on its semaphore where pthread's mutex
// waits in the kernel).
//
//   lock_bench [--rounds R]
//   lock_bench --only global|pthread|global2|pthread2 --count N
#include <pthread.h>

#include <cstdio>
#include <iterator>
#include <thread>

#include "bench/bench_pairs.h"
#include "exec/global_lock.h"

namespace {

pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
volatile uint32_t g_sink;

void globalOnce(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        vexGlobalLock();
        g_sink = g_sink + 1;
        vexGlobalUnlock();
    }
}

void pthreadOnce(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        pthread_mutex_lock(&g_mutex);
        g_sink = g_sink + 1;
        pthread_mutex_unlock(&g_mutex);
    }
}

void runGlobal(uint32_t n, void *) { globalOnce(n); }
void runPthread(uint32_t n, void *) { pthreadOnce(n); }
void runGlobal2(uint32_t n, void *) {
    std::thread other(globalOnce, n);
    globalOnce(n);
    other.join();
}
void runPthread2(uint32_t n, void *) {
    std::thread other(pthreadOnce, n);
    pthreadOnce(n);
    other.join();
}

const vexBenchSide kSides[] = {
    {"pthread", runPthread}, {"global", runGlobal}, {"pthread2", runPthread2}, {"global2", runGlobal2}};

}  // namespace

int main(int argc, char **argv) {
    vexBenchOptions options;
    if (!vexBenchParse(argc, argv, options)) return 2;
    g_GlobalLockState.disabled = 0;
    g_GlobalLockState.fast = 1;
    vexGlobalLockCreate();
    int status = 0;
    if (vexBenchRunOnly(options, kSides, std::size(kSides), nullptr, &status)) return status;
    vexBenchPairResult u = vexBenchPairs(kSides[0], kSides[1], 200000, nullptr, options.rounds);
    std::printf("uncontended: global %.1f ns, pthread %.1f ns per lock and unlock, ratio %.2f\n", u.secondSeconds * 1e9,
                u.firstSeconds * 1e9, u.ratio);
    vexBenchPairResult c = vexBenchPairs(kSides[2], kSides[3], 100000, nullptr, options.rounds);
    std::printf("contended (2 threads): global %.1f ns, pthread %.1f ns per pair of operations, ratio %.2f\n",
                c.secondSeconds * 1e9, c.firstSeconds * 1e9, c.ratio);
    vexGlobalLockDestroy();
    return 0;
}
