// A frame through the SDL window against copying it: a 1024x600 RGBA buffer
// posted whole and presented (the OS thread's wait uploads it to the
// streaming texture and the software renderer draws it), and posted alone
// (what the application thread pays), each against one memcpy of the frame.
// SDL's dummy video driver stands in for a display unless SDL_VIDEODRIVER
// names another.
//
//   sdl_post_bench [--rounds R]
//   sdl_post_bench --only memcpy|present|post --count C
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "bench/bench_pairs.h"
#include "platform/services/events.h"
#include "platform/services/sdl/window_sdl.h"
#include "platform/services/services.h"
#include "platform/services/window.h"

namespace {

constexpr int32_t kWidth = 1024, kHeight = 600;

struct Bench {
    vexWindowBuffer buffer{};
    std::vector<uint8_t> copy;
    uint32_t sink = 0;
};

Bench &bench(void *context) { return *static_cast<Bench *>(context); }

// Serves the window until every post so far is presented.
void serve() {
    vexEvent e{};
    const vexWindowSdlStats s = vexWindowSdlGetStats();
    while (vexWindowSdlGetStats().presented + vexWindowSdlGetStats().overtaken < s.posted)
        vexEventsSdl()->wait(&e, 0);
}

void runMemcpy(uint32_t count, void *context) {
    Bench &b = bench(context);
    const size_t size = static_cast<size_t>(b.buffer.stride) * b.buffer.height;
    for (uint32_t i = 0; i < count; ++i) {
        static_cast<uint8_t *>(b.buffer.data)[i % size] = static_cast<uint8_t>(i);
        std::memcpy(b.copy.data(), b.buffer.data, size);
        b.sink += b.copy[i % size];
    }
}

void runPresent(uint32_t count, void *context) {
    Bench &b = bench(context);
    for (uint32_t i = 0; i < count; ++i) {
        static_cast<uint8_t *>(b.buffer.data)[i % 4096] = static_cast<uint8_t>(i);
        vexWindowSdl()->post(0, 0, kWidth, kHeight);
        serve();
    }
}

void runPost(uint32_t count, void *context) {
    Bench &b = bench(context);
    for (uint32_t i = 0; i < count; ++i) {
        static_cast<uint8_t *>(b.buffer.data)[i % 4096] = static_cast<uint8_t>(i);
        vexWindowSdl()->post(0, 0, kWidth, kHeight);
    }
    // The frames the posts overtook cost nothing more; the last is presented
    // outside the timing of the next round's first side.
    serve();
}

const vexBenchSide kSides[] = {{"memcpy", runMemcpy}, {"present", runPresent}, {"post", runPost}};

}  // namespace

int main(int argc, char **argv) {
    vexBenchOptions options;
    if (!vexBenchParse(argc, argv, options)) return 2;
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    vexDesktopOptions o;
    vexDesktopOptionsDefault(&o);
    o.screenWidth = kWidth;
    o.screenHeight = kHeight;
    vexServicesSetDesktopOptions(&o);

    static Bench b;
    const vexWindowBackend *w = vexWindowSdl();
    if (vexEventsSdl()->open() != 0 || w->create(VEX_WINDOW_RGBA8888) != 0 || w->createBuffer(kWidth, kHeight) != 0 ||
        w->getBuffer(&b.buffer) != 0) {
        std::fprintf(stderr, "sdl_post_bench: no SDL window\n");
        return 1;
    }
    b.copy.resize(static_cast<size_t>(b.buffer.stride) * b.buffer.height);
    w->fill(0x40);

    int status = 0;
    if (!vexBenchRunOnly(options, kSides, std::size(kSides), &b, &status)) {
        const uint32_t frames = 20;
        vexBenchPairResult present = vexBenchPairs(kSides[0], kSides[1], frames, &b, options.rounds);
        vexBenchPairResult post = vexBenchPairs(kSides[0], kSides[2], frames, &b, options.rounds);
        std::printf("%d rounds of each pair; %u frames of %dx%d a round\n", options.rounds, frames, kWidth, kHeight);
        std::printf("memcpy of a frame:            %8.3f ms\n", present.firstSeconds * 1e3);
        std::printf("post to present:              %8.3f ms\n", present.secondSeconds * 1e3);
        std::printf("post alone:                   %8.3f ms\n", post.secondSeconds * 1e3);
        std::printf("time ratio present / memcpy (median of pairs): %.2f\n", present.ratio);
        std::printf("time ratio post / memcpy (median of pairs):    %.2f\n", post.ratio);
    }
    vexEventsSdl()->close();
    return status;
}
