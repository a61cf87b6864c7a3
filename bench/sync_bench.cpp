// The application's locks and semaphores against the C library's: a
// semaphore ping-pong between two threads against the same ping-pong over a
// mutex and a condition variable, and a lock taken and given back with
// nobody else after it against a pthread mutex. Alternating pairs; prints
// the rate of each side and the median ratio of the pairs.
//
//   sync_bench [--rounds R]                  (count: --trips / --locks)
//   sync_bench --only sem|condvar|lock|pthread --count C
//
// One count of a ping-pong side is a round trip: this thread wakes the
// partner, the partner wakes it back. The partners start before any side
// runs, so guest instruction counts of C and 2C runs give the exact cost of
// a side (bench/icount-ratio).
#include <pthread.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/bench_pairs.h"
#include "bench/cond_ping_pong.h"
#include "exec/thread_fixture.h"

namespace {

struct SemPingPong {
    int32_t ping = 0, pong = 0;
    bool stop = false;  // read by the partner after it takes a ping
    std::thread partner;
};

struct Bench {
    SemPingPong sem;
    vexBenchPingPong cond;
    int32_t lock = 0;
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    uint32_t failures = 0;
};

Bench &bench(void *context) { return *static_cast<Bench *>(context); }

void runSem(uint32_t count, void *context) {
    SemPingPong &p = bench(context).sem;
    for (uint32_t k = 0; k < count; ++k) {
        vexThreadSemPost(p.ping);
        if (vexThreadSemWait(p.pong, -1) != 0) ++bench(context).failures;
    }
}

void runCondvar(uint32_t count, void *context) { vexBenchPingPongRun(bench(context).cond, count); }

void runLock(uint32_t count, void *context) {
    Bench &b = bench(context);
    for (uint32_t k = 0; k < count; ++k) {
        if (vexThreadLockAcquire(b.lock, -1) != 0) ++b.failures;
        vexThreadLockRelease(b.lock);
    }
}

void runPthread(uint32_t count, void *context) {
    Bench &b = bench(context);
    for (uint32_t k = 0; k < count; ++k) {
        pthread_mutex_lock(&b.mutex);
        pthread_mutex_unlock(&b.mutex);
    }
}

void startPartners(Bench &b) {
    b.sem.ping = vexThreadSemCreate(0);
    b.sem.pong = vexThreadSemCreate(0);
    b.sem.partner = std::thread([&p = b.sem] {
        vexTestRegisterThread();
        while (vexThreadSemWait(p.ping, -1) == 0 && !p.stop) vexThreadSemPost(p.pong);
        vexTestUnregisterThread();
    });
    vexBenchPingPongStart(b.cond);
}

void stopPartners(Bench &b) {
    b.sem.stop = true;  // the semaphore's own lock hands it to the partner
    vexThreadSemPost(b.sem.ping);
    b.sem.partner.join();
    vexBenchPingPongStop(b.cond);
}

const vexBenchSide kSides[] = {{"sem", runSem}, {"condvar", runCondvar}, {"lock", runLock}, {"pthread", runPthread}};

}  // namespace

int main(int argc, char **argv) {
    vexBenchOptions options;
    if (!vexBenchParse(argc, argv, options)) return 2;

    vexTestThreadCoreUp();
    vexTestRegisterThread();
    static Bench b;
    b.lock = vexThreadLockCreate();
    startPartners(b);

    int status = 0;
    if (!vexBenchRunOnly(options, kSides, std::size(kSides), &b, &status)) {
        const uint32_t trips = 20000, locks = 1000000;
        vexBenchPairResult ping = vexBenchPairs(kSides[0], kSides[1], trips, &b, options.rounds);
        vexBenchPairResult lock = vexBenchPairs(kSides[2], kSides[3], locks, &b, options.rounds);
        std::printf("%d rounds; %u round trips, %u lock-unlock pairs a round\n", options.rounds, trips, locks);
        std::printf("semaphore ping-pong:           %.0f round trips/s\n", 1 / ping.firstSeconds);
        std::printf("condition-variable ping-pong:  %.0f round trips/s\n", 1 / ping.secondSeconds);
        std::printf("time ratio condvar / semaphore (median of pairs): %.2f\n", ping.ratio);
        std::printf("lock, uncontended:             %.0f pairs/s\n", 1 / lock.firstSeconds);
        std::printf("pthread mutex, uncontended:    %.0f pairs/s\n", 1 / lock.secondSeconds);
        std::printf("time ratio pthread / lock (median of pairs): %.2f\n", lock.ratio);
    }
    stopPartners(b);
    vexTestUnregisterThread();
    vexTestThreadCoreDown();
    if (b.failures) std::printf("failed waits: %u\n", b.failures);
    return status ? status : b.failures != 0;
}
