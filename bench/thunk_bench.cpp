// An export call from image code, as the image makes it (through its
// veneer, from its game stack), against a direct call of the same runtime
// function: through the fast four-argument thunk, through the general thunk,
// and with thunks off (the veneer jumps straight to the function). The
// function is vexDeviceGetInt(9), a fast export that answers a constant.
//
//   thunk_bench [--rounds R]                     ratios of each side to "direct"
//   thunk_bench --only direct|fast|general|off|fastnolock --count N
// (fastnolock: the fast thunk of a no-lock export, the switch alone)
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "bench/bench_pairs.h"
#include "bench/image_stacks.h"
#include "exec/global_lock.h"
#include "exec/stack_switch.h"
#include "exports_decl.h"
#include "memory/memory.h"

#ifdef __arm__
// Calls fn(9) count times with sp on gameSp (0: where it is), as image code
// would: r4-r11 live across the calls, the entry by blx.
extern "C" void benchCallLoop(uint32_t fn, uint32_t count, uint32_t gameSp);
asm(R"(
    .text
    .arm
    .global benchCallLoop
    .type benchCallLoop, %function
benchCallLoop:
    push    {r4, r5, r6, lr}
    mov     r6, sp
    cmp     r2, #0
    movne   sp, r2
    mov     r4, r0
    movs    r5, r1
    beq     2f
1:  mov     r0, #9
    blx     r4
    subs    r5, r5, #1
    bne     1b
2:  mov     sp, r6
    pop     {r4, r5, r6, pc}
    .size benchCallLoop, . - benchCallLoop
)");

namespace {

struct Bench {
    vexBenchImageStacks stacks;
    uint32_t *veneers = nullptr;  // fast, general, off: 4 words each
};

Bench &bench(void *c) { return *static_cast<Bench *>(c); }
uint32_t top(void *c) { return bench(c).stacks.gameTop; }
uint32_t target() { return vexBenchAddress(reinterpret_cast<const void *>(&vexDeviceGetInt)); }

void runDirect(uint32_t n, void *c) { benchCallLoop(target(), n, top(c)); }
void runFast(uint32_t n, void *c) { benchCallLoop(vexBenchAddress(bench(c).veneers), n, top(c)); }
void runGeneral(uint32_t n, void *c) { benchCallLoop(vexBenchAddress(bench(c).veneers + 4), n, top(c)); }
void runOff(uint32_t n, void *c) { benchCallLoop(vexBenchAddress(bench(c).veneers + 8), n, top(c)); }
void runFastNoLock(uint32_t n, void *c) { benchCallLoop(vexBenchAddress(bench(c).veneers + 12), n, top(c)); }

const vexBenchSide kSides[] = {{"direct", runDirect}, {"fast", runFast}, {"general", runGeneral}, {"off", runOff},
                               {"fastnolock", runFastNoLock}};

}  // namespace

int main(int argc, char **argv) {
    vexBenchOptions options;
    if (!vexBenchParse(argc, argv, options)) return 2;
    Bench b;
    // The runtime as an image with default settings meets it.
    if (!vexBenchImageStacksUp(b.stacks)) return 1;
    b.veneers = static_cast<uint32_t *>(vexMallocOSCode(64));
    if (!b.veneers) return 1;
    const uint32_t words[16] = {0xE59FC000u, 0xE59FF000u, target(), g_ThunkRoutines[VEX_THUNK_FAST_INT32_FASTLOCK],
                                0xE59FC000u, 0xE59FF000u, target(), g_ThunkRoutines[VEX_THUNK_INT32_FASTLOCK],
                                0xE51FF004u, target(),    0,        0,
                                0xE59FC000u, 0xE59FF000u, target(), g_ThunkRoutines[VEX_THUNK_FAST_INT32]};
    std::memcpy(b.veneers, words, sizeof words);
    __builtin___clear_cache(reinterpret_cast<char *>(b.veneers), reinterpret_cast<char *>(b.veneers + 16));

    int status = 0;
    if (vexBenchRunOnly(options, kSides, std::size(kSides), &b, &status)) return status;
    constexpr uint32_t kCalls = 200000;
    for (size_t i = 1; i < std::size(kSides); ++i) {
        vexBenchPairResult p = vexBenchPairs(kSides[0], kSides[i], kCalls, &b, options.rounds);
        std::printf("%-8s %8.2f ns/call, direct %6.2f ns/call, ratio %.2f\n", kSides[i].name, p.secondSeconds * 1e9,
                    p.firstSeconds * 1e9, p.ratio);
    }
    return 0;
}
#else
int main() {
    std::fprintf(stderr, "thunk_bench: the thunks are ARM code\n");
    return 0;
}
#endif
