// Input against the callback layer: a key event and a touch move taken from
// the events service by the OS thread's dispatch, through their modules, to
// the application's callback in its dispatch; against an empty event raised
// and delivered through the callback layer alone. One thread plays both the
// OS thread and the application, so every side is deterministic.
//
//   input_bench [--rounds R]
//   input_bench --only key|touch|empty --count C
//
// One count is one event delivered: key alternates press and release, touch
// moves one finger back and forth.
#include <cstdio>
#include <iterator>

#include "bench/bench_pairs.h"
#include "device/device.h"
#include "display/surface.h"
#include "exec/callbacks.h"
#include "exec/global_lock.h"
#include "exec/thread_fixture.h"
#include "exports_decl.h"
#include "loader/exec.h"
#include "platform/input_platform.h"
#include "platform/services/fake/events_fake.h"
#include "platform/services/services.h"

namespace {

uint32_t g_delivered;

VEX_PCS int32_t count(void *, void *) {
    ++g_delivered;
    return 0;
}

// The events service's side: the event queued by the backend, taken by the
// OS thread's wait and handed to its module.
void throughService(const vexEvent &e) {
    vexEventsFakePush(e);
    vexEvent got{};
    if (vexServicesGet()->events->wait(&got, 0) == 1) vexInputDispatch_platform(got);
}

void runKey(uint32_t n, void *) {
    for (uint32_t k = 0; k < n; ++k) {
        vexEvent e{};
        e.kind = VEX_EVENT_KEY;
        e.id = 'a';
        e.flags = k & 1 ? 0 : 1;
        throughService(e);
        vexCallbacksDispatch();
    }
}

void runTouch(uint32_t n, void *) {
    for (uint32_t k = 0; k < n; ++k) {
        vexEvent e{};
        e.kind = VEX_EVENT_TOUCH;
        e.code = 1;
        e.id = 3;
        e.x = 10 + static_cast<int32_t>(k & 1);
        e.y = 20;
        throughService(e);
        vexCallbacksDispatch();
    }
}

void runEmpty(uint32_t n, void *) {
    for (uint32_t k = 0; k < n; ++k) {
        vexCallbacksEnqueue(13, 0, nullptr, 0, nullptr, false, nullptr, nullptr);
        vexCallbacksDispatch();
    }
}

const vexBenchSide kSides[] = {{"key", runKey}, {"touch", runTouch}, {"empty", runEmpty}};

}  // namespace

int main(int argc, char **argv) {
    vexBenchOptions options;
    if (!vexBenchParse(argc, argv, options)) return 2;

    vexServicesSelect(1);
    vexEventsFakeReset();
    vexLoaderBootstrap();
    vexTestThreadCoreUp();
    vexTestRegisterThread();
    if (vexDeviceInit(VEX_BIT_CALLBACKS | VEX_BIT_KEYBOARD | VEX_BIT_POINTER) != 0) return 1;
    vexDeviceGlobals.appRunning = 1;
    if (vexServicesGet()->events->open() != 0) return 1;
    vexSurfaceGlobals.device.width = 600;
    vexSurfaceGlobals.device.height = 1024;
    // The slot of the touch is taken before any side runs.
    vexEvent down{};
    down.kind = VEX_EVENT_TOUCH;
    down.id = 3;
    vexInputDispatch_platform(down);
    vexKeyboardRegister(0, count, nullptr);
    vexPointerRegister(3, count, nullptr);
    vexGlobalLock();
    vexCallbacksDispatch();

    int status = 0;
    if (!options.only) {
        const uint32_t n = 4000;
        vexBenchPairResult key = vexBenchPairs(kSides[0], kSides[2], n, nullptr, options.rounds);
        vexBenchPairResult touch = vexBenchPairs(kSides[1], kSides[2], n, nullptr, options.rounds);
        std::printf("%d rounds; %u events a round\n", options.rounds, n);
        std::printf("key event, service to callback:   %.0f/s\n", 1 / key.firstSeconds);
        std::printf("touch move, service to callback:  %.0f/s\n", 1 / touch.firstSeconds);
        std::printf("empty event through the callbacks: %.0f/s\n", 1 / key.secondSeconds);
        std::printf("time ratio key / empty (median of pairs):   %.2f\n", 1 / key.ratio);
        std::printf("time ratio touch / empty (median of pairs): %.2f\n", 1 / touch.ratio);
    } else {
        vexBenchRunOnly(options, kSides, std::size(kSides), nullptr, &status);
    }
    vexGlobalUnlock();
    vexServicesGet()->events->close();
    vexCallbacksUnRegisterAll();
    vexDeviceGlobals.appRunning = 0;
    vexDeviceTerminate(0xFFFFFFFFu);
    vexTestUnregisterThread();
    return status != 0 ? status : (g_delivered > 0 ? 0 : 1);
}
