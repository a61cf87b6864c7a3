// A short yield against a direct call: what a tight loop that yields every
// pass pays for it. "yield0" is vexDeviceYield(0) inside the 10 ms after a
// full yield (it ticks the timers once per millisecond), "yieldneg" is
// vexDeviceYield(-1), and "direct" a call to a function that does nothing.
//
//   short_yield_bench [--rounds R]
//   short_yield_bench --only direct|yield0|yieldneg --count N
#include <cstdio>
#include <iterator>

#include "bench/bench_pairs.h"
#include "device/device.h"
#include "device/modules.h"
#include "exec/timer.h"
#include "exports_decl.h"
#include "loader/exec.h"
#include "platform/services/services.h"

namespace {

volatile int64_t g_sink;

__attribute__((noinline)) int64_t nothing(int32_t ms) {
    asm volatile("");
    return ms;
}

VEX_PCS int32_t never(void *, void *) { return 0; }

// Keeps every yield of the run short, as in the 10 ms after a full one.
void stayShort() { vexDeviceGlobals.lastYieldTime = vexTimerGetMs_internal() + 1000000; }

void runDirect(uint32_t n, void *) {
    for (uint32_t i = 0; i < n; ++i) g_sink = nothing(0);
}
void runYield0(uint32_t n, void *) {
    stayShort();
    for (uint32_t i = 0; i < n; ++i) g_sink = vexDeviceYield(0);
}
void runYieldNeg(uint32_t n, void *) {
    stayShort();
    for (uint32_t i = 0; i < n; ++i) g_sink = vexDeviceYield(-1);
}

const vexBenchSide kSides[] = {{"direct", runDirect}, {"yield0", runYield0}, {"yieldneg", runYieldNeg}};

}  // namespace

int main(int argc, char **argv) {
    vexBenchOptions options;
    if (!vexBenchParse(argc, argv, options)) return 2;
    vexServicesSelect(1);
    vexLoaderBootstrap();
    if (vexDeviceInit(VEX_BIT_TIMER) != 0 || vexDeviceInitTLS() != 0) return 1;
    // A pending timer, so that each tick looks at a list.
    vexTimerSetTimer(0xFFFFFFFFu, never, nullptr);
    int status = 0;
    if (!vexBenchRunOnly(options, kSides, std::size(kSides), nullptr, &status)) {
        vexBenchPairResult a = vexBenchPairs(kSides[0], kSides[1], 200000, nullptr, options.rounds);
        std::printf("vexDeviceYield(0), short: %.1f ns, direct call %.1f ns, ratio %.2f\n", a.secondSeconds * 1e9,
                    a.firstSeconds * 1e9, a.ratio);
        vexBenchPairResult b = vexBenchPairs(kSides[0], kSides[2], 200000, nullptr, options.rounds);
        std::printf("vexDeviceYield(-1): %.1f ns, direct call %.1f ns, ratio %.2f\n", b.secondSeconds * 1e9,
                    b.firstSeconds * 1e9, b.ratio);
    }
    vexDeviceTerminate(0xFFFFFFFFu);
    vexDeviceTermTLS();
    vexLoaderTerminate();
    return status;
}
