// Thread create and join, run by hand: the thread core against plain
// pthread_create and pthread_join, in alternating pairs, the median ratio
// printed (thread core over pthread).
//
//   vexthread     vexThreadCreate + vexThreadJoin, stack switching off, the
//                 default "SysStackSize" stack        vs  pthread32k  a 32 KB stack
//   vexthread-ss  the same with stack switching on    vs  pthread     the default stack
//
// The caller is the application thread and holds the global lock, as an
// image's call through a thunk would.
//
// One side alone, for guest instruction counts under qemu-arm:
//   bench/icount-ratio PLUGIN build/arm-release/bench/thread_bench pthread32k vexthread 200
#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "bench/bench_pairs.h"
#include "device/device.h"
#include "exec/stack_switch.h"
#include "exec/thread.h"
#include "loader/exec.h"
#include "platform/services/services.h"

namespace {

constexpr uint32_t kRoundCount = 200;
constexpr uint32_t kModules = VEX_BIT_CALLBACKS | VEX_BIT_FIBRE | VEX_BIT_THREAD_CORE | VEX_BIT_MEMORY;

struct Context {
    uint64_t sink = 0;
};

void die(const char *what) {
    std::fprintf(stderr, "thread_bench: %s failed\n", what);
    std::exit(1);
}

VEX_PCS int32_t coreEntry(void *arg) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(arg)); }
void *plainEntry(void *arg) { return arg; }

void coreRounds(uint32_t count, void *c, bool stackSwitch) {
    vexFibreGlobals.stackSwitchEnabled = stackSwitch ? 1 : 0;
    Context &x = *static_cast<Context *>(c);
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t h = vexThreadCreate(coreEntry, reinterpret_cast<void *>(intptr_t{1}), nullptr, 0, nullptr);
        int32_t result = 0;
        if (h == 0 || vexThreadJoin(h, &result) != 0) die("vexThreadCreate/vexThreadJoin");
        x.sink += static_cast<uint32_t>(result);
    }
}

void plainRounds(uint32_t count, void *c, size_t stackSize) {
    Context &x = *static_cast<Context *>(c);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stackSize) pthread_attr_setstacksize(&attr, stackSize);
    for (uint32_t i = 0; i < count; ++i) {
        pthread_t t;
        void *result = nullptr;
        if (pthread_create(&t, &attr, plainEntry, reinterpret_cast<void *>(intptr_t{1})) != 0 ||
            pthread_join(t, &result) != 0)
            die("pthread_create/pthread_join");
        x.sink += reinterpret_cast<uintptr_t>(result);
    }
    pthread_attr_destroy(&attr);
}

void vexthread(uint32_t count, void *c) { coreRounds(count, c, false); }
void vexthreadSS(uint32_t count, void *c) { coreRounds(count, c, true); }
void pthread32k(uint32_t count, void *c) { plainRounds(count, c, kVexGameStackDefault); }
void pthreadDefault(uint32_t count, void *c) { plainRounds(count, c, 0); }

const vexBenchSide kSides[] = {
    {"pthread32k", pthread32k},
    {"vexthread", vexthread},
    {"pthread", pthreadDefault},
    {"vexthread-ss", vexthreadSS},
};

struct Pair {
    int plain, core;
    const char *what;
};
const Pair kPairs[] = {{0, 1, "create + join, 32 KB stacks, vexThread / pthread"},
                       {2, 3, "create + join, stack switching, vexThread / pthread default stack"}};

}  // namespace

int main(int argc, char **argv) {
    vexBenchOptions options;
    if (!vexBenchParse(argc, argv, options)) return 2;
    vexServicesSelect(1);
    vexLoaderBootstrap();
    if (vexDeviceInit(kModules) != 0) return 1;

    Context x;
    int status = 0;
    if (!vexBenchRunOnly(options, kSides, sizeof kSides / sizeof kSides[0], &x, &status)) {
        for (const Pair &p : kPairs) {
            vexBenchPairResult r = vexBenchPairs(kSides[p.plain], kSides[p.core], kRoundCount, &x, options.rounds);
            std::printf("%-66s %6.2f x  (%.2f us against %.2f us)\n", p.what, r.ratio, r.secondSeconds * 1e6,
                        r.firstSeconds * 1e6);
        }
    }
    vexThreadMainAppThreadDone();
    vexDeviceTerminate(0xFFFFFFFFu);
    vexDeviceTermTLS();
    if (x.sink == 1) std::printf("\n");  // keeps the sink alive
    return status;
}
