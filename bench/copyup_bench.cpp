// The copy-up of a 1024x600 surface, RGB565 into ARGB8888 in each direction
// and ARGB8888 into RGB565 upright, each against memcpy of the same number
// of destination bytes, in alternating pairs. The figure printed is memcpy's
// time over the copy-up's: 1 would be as fast as memcpy.
//
//   copyup_bench [--copies N] [--rounds R]          (default 100 copies a side)
//   copyup_bench [--copies N] --only SIDE --count C
//
// Sides: up0 up1 up2 up3 (RGB565 to ARGB8888, turned 0-3), down0 (ARGB8888
// to RGB565), memcpy32 (the bytes of an ARGB8888 destination) and memcpy16
// (those of an RGB565 one). Each count of a side is N copies.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "bench/bench_pairs.h"
#include "display/copyup.h"

namespace {

constexpr int32_t kWidth = 1024, kHeight = 600;

struct Bench {
    uint32_t copies = 100;
    std::vector<uint16_t> src565;
    std::vector<uint32_t> src8888;
    std::vector<uint32_t> dst8888;
    std::vector<uint16_t> dst565;
    std::vector<uint8_t> plainSrc;  // what memcpy reads
    uint32_t sink = 0;
};

Bench &bench(void *context) { return *static_cast<Bench *>(context); }

void copyUp(Bench &b, uint32_t count, vexSurfaceBlitDirection d) {
    const bool turned = d == 1 || d == 3;
    const vexSurfaceInfo src = {kWidth, kHeight, kWidth * 2, VEX_PIXEL_RGB565, b.src565.data()};
    const int32_t w = turned ? kHeight : kWidth, h = turned ? kWidth : kHeight;
    const vexSurfaceInfo dst = {w, h, w * 4, VEX_PIXEL_ARGB8888, b.dst8888.data()};
    for (uint32_t k = 0; k < count * b.copies; ++k) vexDoCopyup(&src, &dst, d);
    b.sink += b.dst8888[uint32_t(b.sink) % b.dst8888.size()];
}

void runUp0(uint32_t count, void *c) { copyUp(bench(c), count, 0); }
void runUp1(uint32_t count, void *c) { copyUp(bench(c), count, 1); }
void runUp2(uint32_t count, void *c) { copyUp(bench(c), count, 2); }
void runUp3(uint32_t count, void *c) { copyUp(bench(c), count, 3); }

void runDown0(uint32_t count, void *context) {
    Bench &b = bench(context);
    const vexSurfaceInfo src = {kWidth, kHeight, kWidth * 4, VEX_PIXEL_ARGB8888, b.src8888.data()};
    const vexSurfaceInfo dst = {kWidth, kHeight, kWidth * 2, VEX_PIXEL_RGB565, b.dst565.data()};
    for (uint32_t k = 0; k < count * b.copies; ++k) vexDoCopyup(&src, &dst, 0);
    b.sink += b.dst565[uint32_t(b.sink) % b.dst565.size()];
}

void copyBytes(Bench &b, uint32_t count, void *dst, size_t bytes) {
    for (uint32_t k = 0; k < count * b.copies; ++k) {
        std::memcpy(dst, b.plainSrc.data(), bytes);
        // Keeps the compiler from merging the copies.
        asm volatile("" ::"r"(dst) : "memory");
    }
    b.sink += static_cast<const uint8_t *>(dst)[b.sink % bytes];
}

void runMemcpy32(uint32_t count, void *context) {
    Bench &b = bench(context);
    copyBytes(b, count, b.dst8888.data(), b.dst8888.size() * 4);
}

void runMemcpy16(uint32_t count, void *context) {
    Bench &b = bench(context);
    copyBytes(b, count, b.dst565.data(), b.dst565.size() * 2);
}

const vexBenchSide kSides[] = {{"up0", runUp0},   {"up1", runUp1},           {"up2", runUp2},
                               {"up3", runUp3},   {"down0", runDown0},       {"memcpy32", runMemcpy32},
                               {"memcpy16", runMemcpy16}};

}  // namespace

int main(int argc, char **argv) {
    static Bench b;
    std::vector<char *> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--copies") == 0 && i + 1 < argc) {
            b.copies = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else {
            rest.push_back(argv[i]);
        }
    }
    vexBenchOptions options;
    if (!vexBenchParse(static_cast<int>(rest.size()), rest.data(), options)) return 2;

    const size_t pixels = size_t(kWidth) * kHeight;
    b.src565.resize(pixels);
    b.src8888.resize(pixels);
    b.dst8888.assign(pixels, 0);
    b.dst565.assign(pixels, 0);
    b.plainSrc.resize(pixels * 4);
    uint32_t x = 2463534242u;
    for (size_t i = 0; i < pixels; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b.src565[i] = uint16_t(x);
        b.src8888[i] = x;
    }
    std::memcpy(b.plainSrc.data(), b.src8888.data(), pixels * 4);

    int status = 0;
    if (vexBenchRunOnly(options, kSides, std::size(kSides), &b, &status)) return status;

    std::printf("copy-up of %dx%d, %u copies a side each round, %d rounds\n", kWidth, kHeight, b.copies,
                options.rounds);
    std::printf("memcpy time / copy-up time (median of the rounds' ratios; 1 = as fast as memcpy)\n");
    struct Pair {
        const char *label;
        int side, against;
    };
    const Pair pairs[] = {{"RGB565 -> ARGB8888 upright      ", 0, 5},
                          {"RGB565 -> ARGB8888 quarter turn ", 1, 5},
                          {"RGB565 -> ARGB8888 half turn    ", 2, 5},
                          {"RGB565 -> ARGB8888 3/4 turn     ", 3, 5},
                          {"ARGB8888 -> RGB565 upright      ", 4, 6}};
    for (const Pair &p : pairs) {
        const vexBenchPairResult r = vexBenchPairs(kSides[p.side], kSides[p.against], 1, &b, options.rounds);
        std::printf("%s %.3f   (copy-up %.3f ms, memcpy %.3f ms a copy)\n", p.label, r.ratio,
                    r.firstSeconds * 1e3 / b.copies, r.secondSeconds * 1e3 / b.copies);
    }
    return b.sink == 0xFFFFFFFFu ? 1 : 0;
}
