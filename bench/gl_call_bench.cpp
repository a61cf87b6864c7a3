// A GL call three ways: through the bound entry point directly, as the
// runtime's own code would make it; through the generated wrapper, which
// takes the image's convention (floats in core registers) and converts to
// the system's; and from image code, through the dynamic veneer and the
// fast no-lock thunk its attribute byte picks, then the wrapper. The entry
// points are stand-ins of the system's library defined here: glGetError
// answers a constant, glClearColor adds its floats into a sink.
//
//   gl_call_bench [--rounds R]          ratios of each side to its direct call
//   gl_call_bench --only SIDE --count N
//     SIDE: error-direct error-wrapper error-image clear-direct clear-wrapper clear-image
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "bench/bench_pairs.h"
#include "bench/image_stacks.h"
#include "exec/global_lock.h"
#include "exec/stack_switch.h"
#include "exports_decl.h"
#include "gl_entries.h"
#include "memory/memory.h"

#ifdef __arm__
namespace {

volatile float g_Sink;
volatile uint32_t g_Results;

__attribute__((noinline)) GLenum libraryGetError() { return 0x0505; }
__attribute__((noinline)) void libraryClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    g_Sink = g_Sink + r + g + b + a;
}

vexAnyFunc findStandIn(const char *name) {
    if (std::strcmp(name, "glGetError") == 0) return reinterpret_cast<vexAnyFunc>(&libraryGetError);
    if (std::strcmp(name, "glClearColor") == 0) return reinterpret_cast<vexAnyFunc>(&libraryClearColor);
    return nullptr;
}

}  // namespace

// Image code: calls fn count times with r0-r3 = a0-a3 (float bits for
// glClearColor, ignored by glGetError) and sp on gameSp, entering by blx;
// r4-r11 live across the calls as in compiled code.
extern "C" void glBenchImageLoop(uint32_t fn, uint32_t count, uint32_t gameSp, const uint32_t *args);
asm(R"(
    .text
    .arm
    .global glBenchImageLoop
    .type glBenchImageLoop, %function
glBenchImageLoop:
    push    {r4, r5, r6, r7, r8, r9, r10, lr}
    mov     r6, sp
    cmp     r2, #0
    movne   sp, r2
    mov     r4, r0
    movs    r5, r1
    ldm     r3, {r7, r8, r9, r10}
    beq     2f
1:  mov     r0, r7
    mov     r1, r8
    mov     r2, r9
    mov     r3, r10
    blx     r4
    subs    r5, r5, #1
    bne     1b
2:  mov     sp, r6
    pop     {r4, r5, r6, r7, r8, r9, r10, pc}
    .size glBenchImageLoop, . - glBenchImageLoop
)");

namespace {

struct Bench {
    vexBenchImageStacks stacks;
    uint32_t errorVeneer = 0;
    uint32_t clearVeneer = 0;
    float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    uint32_t colourBits[4] = {};
};

Bench &bench(void *c) { return *static_cast<Bench *>(c); }

void errorDirect(uint32_t n, void *) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) sum += g_vexGLEntries.glGetError();
    g_Results = sum;
}
void errorWrapper(uint32_t n, void *) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) sum += vexgl::glGetError();
    g_Results = sum;
}
void errorImage(uint32_t n, void *c) {
    glBenchImageLoop(bench(c).errorVeneer, n, bench(c).stacks.gameTop, bench(c).colourBits);
}
void clearDirect(uint32_t n, void *c) {
    const float *k = bench(c).colour;
    for (uint32_t i = 0; i < n; ++i) g_vexGLEntries.glClearColor(k[0], k[1], k[2], k[3]);
}
void clearWrapper(uint32_t n, void *c) {
    const float *k = bench(c).colour;
    for (uint32_t i = 0; i < n; ++i) vexgl::glClearColor(k[0], k[1], k[2], k[3]);
}
void clearImage(uint32_t n, void *c) {
    glBenchImageLoop(bench(c).clearVeneer, n, bench(c).stacks.gameTop, bench(c).colourBits);
}

const vexBenchSide kSides[] = {{"error-direct", errorDirect}, {"error-wrapper", errorWrapper},
                               {"error-image", errorImage},   {"clear-direct", clearDirect},
                               {"clear-wrapper", clearWrapper}, {"clear-image", clearImage}};

}  // namespace

int main(int argc, char **argv) {
    vexBenchOptions options;
    if (!vexBenchParse(argc, argv, options)) return 2;
    Bench b;
    std::memcpy(b.colourBits, b.colour, sizeof b.colourBits);
    vexGLEntriesBind(&findStandIn);
    // The runtime as an image with default settings meets it, and the
    // dynamic space where veneers are handed out.
    if (!vexBenchImageStacksUp(b.stacks)) return 1;
    void *space = vexMallocOSCode(kVexDynamicSpaceSize);
    if (!space) return 1;
    vexStackSwitchSetDynamicSpace(space);
    // The attribute bytes of the two exports: 0x74 (int result, fast, no
    // lock) and 0x70 (no result, fast, no lock).
    void *const error = reinterpret_cast<void *>(&vexgl::glGetError);
    void *const clear = reinterpret_cast<void *>(&vexgl::glClearColor);
    b.errorVeneer = vexBenchAddress(vexStackSwitchGetDynamicCallbackAddr(error, 4, true, true));
    b.clearVeneer = vexBenchAddress(vexStackSwitchGetDynamicCallbackAddr(clear, 0, true, true));
    if (b.errorVeneer == vexBenchAddress(error)) {
        std::fprintf(stderr, "gl_call_bench: no veneer was made\n");
        return 1;
    }

    int status = 0;
    if (vexBenchRunOnly(options, kSides, std::size(kSides), &b, &status)) return status;
    constexpr uint32_t kCalls = 200000;
    for (size_t base : {size_t{0}, size_t{3}}) {
        for (size_t i = base + 1; i < base + 3; ++i) {
            vexBenchPairResult p = vexBenchPairs(kSides[base], kSides[i], kCalls, &b, options.rounds);
            std::printf("%-14s %7.2f ns/call, %-13s %7.2f ns/call, ratio %.2f\n", kSides[i].name,
                        p.secondSeconds * 1e9, kSides[base].name, p.firstSeconds * 1e9, p.ratio);
        }
    }
    return 0;
}
#else
int main() {
    std::fprintf(stderr, "gl_call_bench: the image's calling convention is ARM's\n");
    return 0;
}
#endif
