// Events against the C library: an event raised on a thread without a
// record (as the OS thread raises them) and delivered to its callback in a
// yield of the application thread, against a bare condition-variable
// ping-pong; and a dispatch that finds 10 000 events queued for another
// thread against one that finds the queue empty.
//
//   callbacks_bench [--rounds R]
//   callbacks_bench --only event|condvar|dispatch10k|dispatch0 --count C
//
// One count of event is a round trip: this thread asks the raiser (over a
// condition variable) and yields until the callback ends the yield. The
// partners start before any side runs, so guest instruction counts of C and
// 2C runs give the exact cost of a side (bench/icount-ratio).
#include <condition_variable>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <thread>

#include "bench/bench_pairs.h"
#include "bench/cond_ping_pong.h"
#include "device/device.h"
#include "exec/callbacks.h"
#include "exec/thread_fixture.h"
#include "exports_decl.h"
#include "loader/exec.h"
#include "platform/services/services.h"

namespace {

struct Bench {
    vexBenchPingPong raiser;  // raises the event when asked
    vexBenchPingPong cond;    // the bare ping-pong
    std::thread other;
    std::mutex otherM;
    std::condition_variable otherCv;
    int otherState = 0;  // 1: registered, 2: stop
    uint32_t delivered = 0;
};

Bench &bench(void *context) { return *static_cast<Bench *>(context); }

constexpr int32_t kEventType = 9;
constexpr int32_t kOtherType = 8;

VEX_PCS int32_t endYield(void *, void *user) {
    ++static_cast<Bench *>(user)->delivered;
    vexDeviceUnYield();
    return 0;
}
VEX_PCS int32_t neverCalled(void *, void *) { return 0; }

void runEvent(uint32_t count, void *context) {
    vexBenchPingPong &p = bench(context).raiser;
    for (uint32_t k = 0; k < count; ++k) {
        {
            std::lock_guard<std::mutex> hold(p.m);
            p.turn = 1;
        }
        p.cv.notify_all();
        vexDeviceYield(0x7FFFFFFF);
    }
}

void runCondvar(uint32_t count, void *context) { vexBenchPingPongRun(bench(context).cond, count); }

void runDispatch(uint32_t count, void *) {
    for (uint32_t k = 0; k < count; ++k) vexCallbacksDispatch();
}

void startPartners(Bench &b) {
    vexBenchPingPongStart(b.raiser,
                          [] { vexCallbacksEnqueue(0, kEventType, nullptr, 0, nullptr, false, nullptr, nullptr); });
    vexBenchPingPongStart(b.cond);
    // Another application thread that never yields: events for it stay queued.
    b.other = std::thread([&b] {
        vexTestRegisterThread();
        vexDeviceRegister(kOtherType, neverCalled, nullptr);
        std::unique_lock<std::mutex> hold(b.otherM);
        b.otherState = 1;
        b.otherCv.notify_all();
        b.otherCv.wait(hold, [&] { return b.otherState == 2; });
        hold.unlock();
        vexTestUnregisterThread();
    });
    std::unique_lock<std::mutex> hold(b.otherM);
    b.otherCv.wait(hold, [&] { return b.otherState == 1; });
}

void stopPartners(Bench &b) {
    vexBenchPingPongStop(b.raiser);
    vexBenchPingPongStop(b.cond);
    {
        std::lock_guard<std::mutex> hold(b.otherM);
        b.otherState = 2;
    }
    b.otherCv.notify_all();
    b.other.join();
}

const vexBenchSide kSides[] = {
    {"event", runEvent}, {"condvar", runCondvar}, {"dispatch0", runDispatch}, {"dispatch10k", runDispatch}};

}  // namespace

int main(int argc, char **argv) {
    vexBenchOptions options;
    if (!vexBenchParse(argc, argv, options)) return 2;

    vexServicesSelect(1);
    vexLoaderBootstrap();
    vexTestThreadCoreUp();
    vexTestRegisterThread();
    if (vexDeviceInit(VEX_BIT_CALLBACKS) != 0) return 1;
    vexDeviceGlobals.appRunning = 1;
    static Bench b;
    vexDeviceRegister(kEventType, endYield, &b);
    startPartners(b);
    // The application's thread holds the lock; callbacks give it up.
    vexGlobalLock();

    const bool queued = !options.only || std::strcmp(options.only, "dispatch10k") == 0;
    const bool pairs = !options.only;
    int status = 0;
    if (pairs) {
        const uint32_t trips = 2000, dispatches = 2000;
        vexBenchPairResult ping = vexBenchPairs(kSides[0], kSides[1], trips, &b, options.rounds);
        vexBenchPairResult none = vexBenchPairs(kSides[2], kSides[2], dispatches, &b, options.rounds);
        for (int i = 0; i < 10000; ++i) vexCallbacksEnqueue(0, kOtherType, nullptr, 0, nullptr, false, nullptr, nullptr);
        vexBenchPairResult full = vexBenchPairs(kSides[3], kSides[3], dispatches, &b, options.rounds);
        std::printf("%d rounds; %u round trips, %u dispatches a round\n", options.rounds, trips, dispatches);
        std::printf("event raised elsewhere, delivered in a yield: %.0f round trips/s\n", 1 / ping.firstSeconds);
        std::printf("condition-variable ping-pong:                 %.0f round trips/s\n", 1 / ping.secondSeconds);
        std::printf("time ratio event / condvar (median of pairs): %.2f\n", 1 / ping.ratio);
        std::printf("dispatch, empty queue:                        %.0f/s\n", 1 / none.firstSeconds);
        std::printf("dispatch, 10 000 queued for another thread:   %.0f/s\n", 1 / full.firstSeconds);
        // The two queues cannot alternate in one run: a ratio of medians.
        std::printf("time ratio 10k / empty (medians):             %.1f\n", full.firstSeconds / none.firstSeconds);
    } else {
        if (queued)
            for (int i = 0; i < 10000; ++i)
                vexCallbacksEnqueue(0, kOtherType, nullptr, 0, nullptr, false, nullptr, nullptr);
        vexBenchRunOnly(options, kSides, std::size(kSides), &b, &status);
    }
    vexGlobalUnlock();
    stopPartners(b);
    vexCallbacksUnRegisterAll();
    vexDeviceGlobals.appRunning = 0;
    vexDeviceTerminate(0xFFFFFFFFu);
    vexTestUnregisterThread();
    vexTestThreadCoreDown();
    if (!options.only && b.delivered == 0) return 1;
    return status;
}
