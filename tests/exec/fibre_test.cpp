// Fibres on the ARM build: slots, the first context of a new stack, join and
// exit, the registers a switch must keep, and joins that could never end.
#include "exec/fibre.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "exec/stack_switch.h"
#include "memory/memory.h"
#include "support/image_harness.h"
#include "support/runtime_fixture.h"

namespace {

class Fibres : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        ASSERT_EQ(vexFibreInit(), 0);
        ASSERT_EQ(vexFibreInitTLS(), 0);
        savedOS_ = g_MemoryOS;
    }
    void TearDown() override {
        g_MemoryOS = savedOS_;
        vexFibreTermTLS();
        vexFibreTerminate();
        RuntimeTest::TearDown();
    }
    static vexFibreBlock &block() { return *vexFibreGetBlock(); }

private:
    vexMemoryOSFunctions savedOS_{};
};

int32_t returnsFive(void *) { return 5; }

int32_t returnsArg(void *arg) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(arg)); }

TEST_F(Fibres, TheFirstCreationMakesTheMainFibreWhichIsTheParent) {
    EXPECT_EQ(block().currentFibre, nullptr);
    vexFibre *f = vexFibreCreate(returnsFive, 16384, nullptr, nullptr, false);
    ASSERT_NE(f, nullptr);
    vexFibre *main = block().mainFibre;
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(block().currentFibre, main);
    EXPECT_EQ(main->stackSize, -1);
    EXPECT_EQ(main->stackBase, nullptr);
    EXPECT_EQ(f->parent, main);
    EXPECT_NE(f, main);
    EXPECT_EQ(vexFibreJoin(f), 5);
}

TEST_F(Fibres, AFourthFibreOnAThreadIsRefused) {
    vexFibre *a = vexFibreCreate(returnsArg, 4096, reinterpret_cast<void *>(1), nullptr, false);
    vexFibre *b = vexFibreCreate(returnsArg, 4096, reinterpret_cast<void *>(2), nullptr, false);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(vexFibreCreate(returnsArg, 4096, nullptr, nullptr, false), nullptr);
    // Refused, not broken: the two run, and their slots serve again.
    EXPECT_EQ(vexFibreJoin(b), 2);
    EXPECT_EQ(vexFibreJoin(a), 1);
    vexFibre *c = vexFibreCreate(returnsArg, 4096, reinterpret_cast<void *>(3), nullptr, false);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(vexFibreJoin(c), 3);
}

// Which stack pointers the OS memory functions were given back.
std::vector<void *> g_Released;
void recordingRelease(void *p) {
    g_Released.push_back(p);
    std::free(p);
}

TEST_F(Fibres, JoinGivesTheResultAndFreesOnlyTheStackItMade) {
    const struct {
        const char *what;
        bool supplied, guarded;
    } cases[] = {{"OS memory", false, false}, {"guarded block", false, true}, {"caller's buffer", true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint64_t> buffer(c.supplied ? 2048 : 0);
        g_Released.clear();
        g_MemoryOS.release = recordingRelease;
        vexFibre *f = vexFibreCreate(returnsFive, 16384, nullptr, c.supplied ? buffer.data() : nullptr, c.guarded);
        ASSERT_NE(f, nullptr);
        void *stack = f->stackBase;
        EXPECT_EQ(f->ownsStack, c.supplied ? 0 : 1);
        EXPECT_EQ(imagetest::guardedBlockNamed("Stack") != nullptr, c.guarded);
        EXPECT_EQ(vexFibreJoin(f), 5);
        const bool releasedPlain = std::find(g_Released.begin(), g_Released.end(), stack) != g_Released.end();
        EXPECT_EQ(releasedPlain, !c.supplied && !c.guarded);
        EXPECT_EQ(imagetest::guardedBlockNamed("Stack"), nullptr);
        if (c.supplied) {
            // Still the caller's: writable, and nobody frees it but them.
            std::memset(buffer.data(), 0x5A, buffer.size() * sizeof buffer[0]);
        }
    }
}

TEST_F(Fibres, ANewStackIsZeroWithAnAlignedFirstContext) {
    // Every alignment of the buffer's end: the first context must still be
    // 8-aligned and leave at least 68 bytes above it.
    for (uint32_t skew = 0; skew < 8; ++skew) {
        SCOPED_TRACE(skew);
        std::vector<uint8_t> buffer(8192 + 16, 0xAA);
        uint8_t *base = buffer.data() + skew;
        const int32_t size = 8192 - static_cast<int32_t>(skew);
        vexFibre *f = vexFibreCreate(returnsFive, size, nullptr, base, false);
        ASSERT_NE(f, nullptr);
        auto *sp = static_cast<uint8_t *>(f->savedSp);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(sp) % 8, 0u);
        EXPECT_GE(base + size - sp, 68);
        EXPECT_LE(base + size - sp, 140);
        // All zero but the return address, which is where the fibre starts.
        uint8_t *ret = sp + kVexFibreContextBytes - sizeof(uintptr_t);
        uintptr_t start;
        std::memcpy(&start, ret, sizeof start);
        EXPECT_EQ(start, reinterpret_cast<uintptr_t>(&vexFibreCallStartFunc));
        size_t nonZero = 0;
        for (uint8_t *p = base; p < base + size; ++p)
            if ((p < ret || p >= ret + sizeof start) && *p != 0) ++nonZero;
        EXPECT_EQ(nonZero, 0u);
        // Bytes beyond the stack are not its to touch.
        EXPECT_EQ(buffer[skew + size], 0xAA);
        EXPECT_EQ(vexFibreJoin(f), 5);
    }
}

// switchKeeping(target, out, seed): sets r4-r11 and d8-d15 from a seed (r4 = seed + 4 ... r11 = seed + 11, d8
// = seed + 0x80 | seed + 0x81 ... d15 = seed + 0x8e | seed + 0x8f), switches
// to target, and stores what r4-r11 and d8-d15 hold when the switch comes
// back into out[0..23]. Keeps its caller's registers.
extern "C" __attribute__((naked)) void switchKeeping(vexFibre *, uint32_t *, uint32_t) {
    asm volatile(
        "push {r1, r4-r11, lr}\n\t"
        "vpush {d8-d15}\n\t"
        "add r3, r2, #0x80\n\t  add r12, r2, #0x81\n\t  vmov d8, r3, r12\n\t"
        "add r3, r2, #0x82\n\t  add r12, r2, #0x83\n\t  vmov d9, r3, r12\n\t"
        "add r3, r2, #0x84\n\t  add r12, r2, #0x85\n\t  vmov d10, r3, r12\n\t"
        "add r3, r2, #0x86\n\t  add r12, r2, #0x87\n\t  vmov d11, r3, r12\n\t"
        "add r3, r2, #0x88\n\t  add r12, r2, #0x89\n\t  vmov d12, r3, r12\n\t"
        "add r3, r2, #0x8a\n\t  add r12, r2, #0x8b\n\t  vmov d13, r3, r12\n\t"
        "add r3, r2, #0x8c\n\t  add r12, r2, #0x8d\n\t  vmov d14, r3, r12\n\t"
        "add r3, r2, #0x8e\n\t  add r12, r2, #0x8f\n\t  vmov d15, r3, r12\n\t"
        "add r4, r2, #4\n\t  add r5, r2, #5\n\t  add r6, r2, #6\n\t  add r7, r2, #7\n\t"
        "add r8, r2, #8\n\t  add r9, r2, #9\n\t  add r10, r2, #10\n\t  add r11, r2, #11\n\t"
        "bl vexFibreSwitch_asm\n\t"
        "ldr r1, [sp, #64]\n\t"
        "stmia r1!, {r4-r11}\n\t"
        "vstmia r1, {d8-d15}\n\t"
        "vpop {d8-d15}\n\t"
        "pop {r1, r4-r11, pc}\n\t");
}

std::vector<uint32_t> expectedRegisters(uint32_t seed) {
    std::vector<uint32_t> v;
    for (uint32_t i = 4; i <= 11; ++i) v.push_back(seed + i);
    for (uint32_t i = 0x80; i <= 0x8f; ++i) v.push_back(seed + i);
    return v;
}

struct RegisterRun {
    vexFibre *parent;
    uint32_t fibreSaw[24];
};

// Sets the registers to other values and switches back to the parent; sees
// its own again when the join resumes it.
int32_t clobberAndSwitchBack(void *arg) {
    auto *run = static_cast<RegisterRun *>(arg);
    switchKeeping(run->parent, run->fibreSaw, 0x20000000u);
    return 9;
}

TEST_F(Fibres, ASwitchKeepsTheCalleeSavedCoreAndFloatingPointRegisters) {
    RegisterRun run{};
    run.parent = vexFibreGetCurrent();
    vexFibre *f = vexFibreCreate(clobberAndSwitchBack, 16384, &run, nullptr, false);
    ASSERT_NE(f, nullptr);
    uint32_t mainSaw[24] = {};
    switchKeeping(f, mainSaw, 0x10000000u);
    EXPECT_EQ(std::vector<uint32_t>(mainSaw, mainSaw + 24), expectedRegisters(0x10000000u));
    EXPECT_FALSE(f->finished);
    EXPECT_EQ(vexFibreJoin(f), 9);
    EXPECT_EQ(std::vector<uint32_t>(run.fibreSaw, run.fibreSaw + 24), expectedRegisters(0x20000000u));
}

// A fibre that makes one of its own, which ends through exit to its default
// target (its parent), then itself leaves through exit before returning.
struct ExitRun {
    int32_t innerResult = 0;
    bool afterExit = false;
    vexFibre *innerParent = nullptr;
    vexFibre *outer = nullptr;
};
ExitRun g_Exit;

int32_t innerExits(void *) {
    g_Exit.innerParent = vexFibreGetCurrent()->parent;
    vexFibreExit(nullptr, 7);
    g_Exit.afterExit = true;
    return 0;
}

int32_t outerExits(void *) {
    g_Exit.outer = vexFibreGetCurrent();
    vexFibre *inner = vexFibreCreate(innerExits, 8192, nullptr, nullptr, false);
    g_Exit.innerResult = inner ? vexFibreJoin(inner) : -2;
    vexFibreExit(nullptr, 11);
    g_Exit.afterExit = true;
    return 0;
}

TEST_F(Fibres, ExitEndsTheCurrentFibreWithItsValueAtItsParent) {
    g_Exit = {};
    vexFibre *f = vexFibreCreate(outerExits, 16384, nullptr, nullptr, false);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(vexFibreJoin(f), 11);
    EXPECT_EQ(g_Exit.innerResult, 7);
    EXPECT_EQ(g_Exit.innerParent, g_Exit.outer);
    EXPECT_FALSE(g_Exit.afterExit);
    // The main fibre has nothing to end: exit returns.
    vexFibreExit(nullptr, 3);
    EXPECT_EQ(vexFibreGetCurrent(), vexFibreGetMain());
}

// Joins that could never end fail at once, and leave the fibre joinable by
// its owner.
TEST_F(Fibres, AJoinThatCouldNeverEndFailsAtOnce) {
    vexFibre *f = vexFibreCreate(returnsFive, 16384, nullptr, nullptr, false);
    ASSERT_NE(f, nullptr);
    vexFibre *released = vexFibreCreate(returnsFive, 16384, nullptr, nullptr, false);
    ASSERT_NE(released, nullptr);
    ASSERT_EQ(vexFibreJoin(released), 5);

    // Another thread with fibres of its own joins this thread's fibre.
    int32_t foreignJoin = 0, ownJoin = 0;
    std::thread other([&] {
        if (vexFibreInitTLS() != 0) return;
        vexFibre *mine = vexFibreCreate(returnsArg, 8192, reinterpret_cast<void *>(4), nullptr, false);
        foreignJoin = vexFibreJoin(f);
        ownJoin = mine ? vexFibreJoin(mine) : -2;
        vexFibreTermTLS();
    });
    other.join();
    EXPECT_EQ(foreignJoin, -1);
    EXPECT_EQ(ownJoin, 4);

    const struct {
        const char *what;
        vexFibre *fibre;
    } cases[] = {
        {"null", nullptr},
        {"the main fibre", vexFibreGetMain()},
        {"the current fibre", vexFibreGetCurrent()},
        {"a released fibre", released},
        {"inside a record", reinterpret_cast<vexFibre *>(reinterpret_cast<uint8_t *>(f) + 4)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(vexFibreJoin(c.fibre), -1);
    }
    EXPECT_TRUE(vexFibreIsOwn(f));
    EXPECT_EQ(vexFibreJoin(f), 5);
}

}  // namespace
