// A call run on the OS thread against the C library: an application thread
// asks the OS thread (serving requests in its event loop over the fake
// events backend) to run a small function and waits for its result, against
// a bare condition-variable ping-pong whose partner does the same work.
//
//   run_on_os_bench [--rounds R]
//   run_on_os_bench --only runonos|condvar --count C
//
// One count of either side is one round trip. The OS thread and the partner
// start before any side runs, so guest instruction counts of C and 2C runs
// give the exact cost of a side (bench/icount-ratio); the OS thread's idle
// waits time out every 25 ms and add a little noise there.
#include <atomic>
#include <cstdio>
#include <iterator>
#include <thread>

#include "bench/bench_pairs.h"
#include "bench/cond_ping_pong.h"
#include "device/device.h"
#include "exec/run_on_os.h"
#include "exec/thread.h"
#include "loader/exec.h"
#include "platform/services/fake/events_fake.h"
#include "platform/services/services.h"

extern std::atomic<bool> g_ApplicationThreadDone;

namespace {

struct Bench {
    vexBenchPingPong cond;
    std::thread os;
    std::atomic<bool> osKnown{false};
    uint32_t served = 0;  // requests the OS thread ran
    uint32_t sink = 0;
};

Bench &bench(void *context) { return *static_cast<Bench *>(context); }

Bench *g_bench;

// What the OS thread runs: one argument in, one result out.
uint32_t addOne(uint32_t a, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                uint32_t, uint32_t) {
    if (vexThreadIsOSThread()) ++g_bench->served;
    return a + 1;
}

void runOnOS(uint32_t count, void *context) {
    Bench &b = bench(context);
    uint32_t v = b.sink;
    for (uint32_t k = 0; k < count; ++k) v = vexThreadRunOnOS(addOne, 1, v);
    b.sink = v;
}

void runCondvar(uint32_t count, void *context) { vexBenchPingPongRun(bench(context).cond, count); }

const vexBenchSide kSides[] = {{"runonos", runOnOS}, {"condvar", runCondvar}};

bool startPartners(Bench &b) {
    // The partner does the same small work as the request, under its lock.
    vexBenchPingPongStart(b.cond, [&b] {
        b.sink = addOne(b.sink, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        b.cond.cv.notify_all();
    });
    g_ApplicationThreadDone = false;
    g_ShuttingDown = false;
    if (vexDeviceInitOSThread() != 0) return false;
    b.os = std::thread([&b] {
        vexThreadSetOSThread();
        b.osKnown = true;
        vexDeviceRunOSThread();
    });
    while (!b.osKnown.load()) std::this_thread::yield();
    return true;
}

void stopPartners(Bench &b) {
    vexBenchPingPongStop(b.cond);
    g_ShuttingDown = true;
    g_ApplicationThreadDone = true;
    if (b.os.joinable()) b.os.join();
    vexServicesGet()->events->close();
}

}  // namespace

int main(int argc, char **argv) {
    vexBenchOptions options;
    if (!vexBenchParse(argc, argv, options)) return 2;

    vexServicesSelect(1);
    vexEventsFakeReset();
    vexLoaderBootstrap();
    if (vexThreadRunOnOSInit() != 0 || vexDeviceInit(0) != 0 || vexDeviceInitTLS() != 0) return 1;
    static Bench b;
    g_bench = &b;
    if (!startPartners(b)) return 1;

    int status = 0;
    if (!vexBenchRunOnly(options, kSides, std::size(kSides), &b, &status)) {
        const uint32_t trips = 2000;
        vexBenchPairResult r = vexBenchPairs(kSides[0], kSides[1], trips, &b, options.rounds);
        std::printf("%d rounds; %u round trips a round\n", options.rounds, trips);
        std::printf("run on the OS thread:            %.0f round trips/s\n", 1 / r.firstSeconds);
        std::printf("condition-variable ping-pong:    %.0f round trips/s\n", 1 / r.secondSeconds);
        std::printf("time ratio run-on-OS / condvar (median of pairs): %.2f\n", 1 / r.ratio);
        // The requests ran on the OS thread, not on the caller.
        if (b.served < trips) status = 1;
    }
    stopPartners(b);
    vexDeviceTerminate(0xFFFFFFFFu);
    vexDeviceTermTLS();
    vexThreadRunOnOSTerminate();
    vexLoaderTerminate();
    return status;
}
