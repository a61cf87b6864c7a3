// A whole show through the surface module: the application's RGB565 buffer
// (the module's own) copied into the 1024x600 ARGB8888 window buffer and the
// window posted, against memcpy of the window buffer's bytes, in alternating
// pairs. The window is the fake one with a post that hands the buffer over
// and keeps nothing, as a real window's does, so the figure is the module's
// cost alone. Printed: the show's time over memcpy's (1 would be as fast).
//
//   surface_show_bench [--shows N] [--rounds R]          (default 50 shows a side)
//   surface_show_bench [--shows N] --only SIDE --count C
//
// Sides: show0 (upright), show1 (a quarter turn) and memcpy. Each count of
// a side is N shows or copies.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "base/error_slots.h"
#include "bench/bench_pairs.h"
#include "config/config.h"
#include "device/device.h"
#include "display/surface.h"
#include "exports_decl.h"
#include "loader/exec.h"
#include "loader/globals.h"
#include "platform/services/fake/window_fake.h"
#include "platform/services/services.h"

namespace {

constexpr int32_t kWidth = 1024, kHeight = 600;

struct Bench {
    uint32_t shows = 50;
    std::vector<uint8_t> from, to;  // what memcpy moves
    uint32_t sink = 0;
};

Bench &bench(void *context) { return *static_cast<Bench *>(context); }

int32_t quietPost(int32_t, int32_t, int32_t, int32_t) { return 0; }

vexWindowBackend g_Window;
vexServices g_Services;

bool startRuntime() {
    vexServicesSelect(1);
    vexLoaderBootstrap();
    vexWindowFakeReset();
    vexWindowFakeSetDisplays(1, kWidth, kHeight);
    g_Window = *vexWindowFake();
    g_Window.post = quietPost;
    g_Services = *vexServicesGet();
    g_Services.window = &g_Window;
    vexServicesSet(&g_Services);
    return vexDeviceInitTLS() == 0 && vexDeviceInit(VEX_BIT_CALLBACKS | VEX_BIT_CONFIG | VEX_BIT_DEBUG) == 0 &&
           vexDeviceInit(VEX_BIT_SURFACE) == 0 && vexSurfaceReadConfig() == 0;
}

// The module's RGB565 buffer for direction d, filled with a pattern.
bool setUp(int32_t d) {
    if (vexSurfaceSetup(VEX_PIXEL_RGB565, 0, nullptr, d) != 0) return false;
    auto *p = static_cast<uint16_t *>(vexSurfacePtr());
    const int32_t pixels = vexSurfaceGetInt(0) * vexSurfaceGetInt(1);
    uint32_t x = 2463534242u;
    for (int32_t i = 0; i < pixels; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        p[i] = uint16_t(x);
    }
    return vexSurfaceGlobals.ownsBuffer && vexSurfaceGlobals.device.pixelType == VEX_PIXEL_ARGB8888;
}

void shows(Bench &b, uint32_t count, int32_t d) {
    if (vexSurfaceGetInt(8) != d && !setUp(d)) std::abort();
    for (uint32_t k = 0; k < count * b.shows; ++k) vexSurfaceShow();
    const auto *window = static_cast<const uint32_t *>(vexSurfaceGlobals.device.data);
    b.sink += window[b.sink % uint32_t(kWidth * kHeight)];
}

void runShow0(uint32_t count, void *c) { shows(bench(c), count, 0); }
void runShow1(uint32_t count, void *c) { shows(bench(c), count, 1); }

void runMemcpy(uint32_t count, void *context) {
    Bench &b = bench(context);
    for (uint32_t k = 0; k < count * b.shows; ++k) {
        std::memcpy(b.to.data(), b.from.data(), b.to.size());
        asm volatile("" ::"r"(b.to.data()) : "memory");
    }
    b.sink += b.to[b.sink % b.to.size()];
}

const vexBenchSide kSides[] = {{"show0", runShow0}, {"show1", runShow1}, {"memcpy", runMemcpy}};

}  // namespace

int main(int argc, char **argv) {
    static Bench b;
    std::vector<char *> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--shows") == 0 && i + 1 < argc) {
            b.shows = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else {
            rest.push_back(argv[i]);
        }
    }
    vexBenchOptions options;
    if (!vexBenchParse(static_cast<int>(rest.size()), rest.data(), options)) return 2;
    if (!startRuntime() || !setUp(0)) {
        std::fprintf(stderr, "surface_show_bench: the surface module does not start\n");
        return 1;
    }
    // The figures mean something only if a show really copies.
    vexSurfaceShow();
    const uint16_t first = *static_cast<const uint16_t *>(vexSurfacePtr());
    const uint32_t shown = *static_cast<const uint32_t *>(vexSurfaceGlobals.device.data);
    const uint32_t r = first >> 11, g = first >> 5 & 63, bl = first & 31;
    if ((shown & 0xFFFFFF) != (r << 19 | g << 10 | bl << 3)) {
        std::fprintf(stderr, "surface_show_bench: the window shows %08x for the pixel %04x\n", shown, first);
        return 1;
    }
    b.from.assign(size_t(kWidth) * kHeight * 4, 0x5A);
    b.to.assign(b.from.size(), 0);

    int status = 0;
    if (vexBenchRunOnly(options, kSides, std::size(kSides), &b, &status)) return status;

    std::printf("show of a %dx%d RGB565 surface in an ARGB8888 window, %u shows a side each round, %d rounds\n",
                kWidth, kHeight, b.shows, options.rounds);
    std::printf("show time / memcpy time of the window's bytes (median of the rounds' ratios; 1 = as fast)\n");
    const char *labels[] = {"upright      ", "quarter turn "};
    for (int side = 0; side < 2; ++side) {
        const vexBenchPairResult r = vexBenchPairs(kSides[2], kSides[side], 1, &b, options.rounds);
        std::printf("%s %.3f   (show %.3f ms, memcpy %.3f ms)\n", labels[side], r.ratio,
                    r.secondSeconds * 1e3 / b.shows, r.firstSeconds * 1e3 / b.shows);
    }
    return b.sink == 0xFFFFFFFFu ? 1 : 0;
}
