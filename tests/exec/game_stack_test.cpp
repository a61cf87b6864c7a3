// Application code on game stacks (ARM build): the stack's bounds, its guard
// page, the loader stack the runtime calls start from, when nothing
// switches, and the image's run and exit in the game fibre.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <vector>

#include "exec/fibre.h"
#include "exec/global_lock.h"
#include "exec/stack_switch.h"
#include "loader/exec.h"
#include "memory/memory.h"
#include "support/image_harness.h"
#include "support/runtime_fixture.h"

namespace {

// OS memory taken and not given back, counted through the OS functions.
int32_t g_OSBlocks;
vexMemoryOSFunctions g_RealOS;
void *countingAllocate(size_t n) {
    void *p = g_RealOS.allocate(n);
    if (p) ++g_OSBlocks;
    return p;
}
void countingRelease(void *p) {
    if (p) --g_OSBlocks;
    g_RealOS.release(p);
}
void *refusingAllocate(size_t) { return nullptr; }

// A thread as the thread core leaves it for application code: a fibre
// block and a stack-switch record, with stack switching and thunks on.
class GameStacks : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        ASSERT_EQ(vexFibreInit(), 0);
        ASSERT_EQ(vexFibreInitTLS(), 0);
        vexFibreGlobals.stackSwitchEnabled = 1;
        vexFibreGlobals.thunksDisabled = 0;
        ASSERT_EQ(vexStackSwitchInitTLS(), 0);
        if (!vexStackSwitchGetTLS()) {
            // The record's own module does not make one yet: this test's
            // stands in for it.
            record_ = {};
            t_vexThreadRecords.stackSwitch = &record_;
            ownRecord_ = true;
        }
        g_RealOS = g_MemoryOS;
        g_OSBlocks = 0;
        g_MemoryOS.allocate = countingAllocate;
        g_MemoryOS.release = countingRelease;
    }
    void TearDown() override {
        g_MemoryOS = g_RealOS;
        if (ownRecord_) t_vexThreadRecords.stackSwitch = nullptr;
        else vexStackSwitchTermTLS();
        vexFibreTermTLS();
        vexFibreTerminate();
        RuntimeTest::TearDown();
    }
    // No game stack, no fibre but the main one, no OS memory held.
    static void expectNothingLeft() {
        EXPECT_EQ(imagetest::guardedBlockNamed("Stack"), nullptr);
        const vexFibreBlock *b = vexFibreGetBlock();
        int32_t inUse = 0;
        for (uint8_t u : b->slotInUse) inUse += u;
        EXPECT_LE(inUse, 1);
        EXPECT_EQ(g_OSBlocks, 0);
        EXPECT_EQ(vexStackSwitchGetTLS()->gameStackBottom, nullptr);
        EXPECT_EQ(vexStackSwitchGetTLS()->gameStackTop, nullptr);
    }

private:
    vexStackSwitchTLS record_{};
    bool ownRecord_ = false;
};

// What an entry saw while it ran.
struct Seen {
    bool ran;
    uintptr_t local;  // the address of one of its locals
    uintptr_t bottom, top;
    bool guarded;     // a "Stack" guarded block existed
    vexFibre *fibre, *mainFibre;
    void *loaderStack, *parentSavedSp;
};
Seen g_Seen;

int32_t VEX_PCS noteEntry(void *arg) {
    volatile uint32_t local = 0;
    g_Seen.ran = true;
    g_Seen.local = reinterpret_cast<uintptr_t>(&local);
    vexStackSwitchTLS *r = vexStackSwitchGetTLS();
    g_Seen.bottom = r ? reinterpret_cast<uintptr_t>(r->gameStackBottom) : 0;
    g_Seen.top = r ? reinterpret_cast<uintptr_t>(r->gameStackTop) : 0;
    g_Seen.guarded = imagetest::guardedBlockNamed("Stack") != nullptr;
    g_Seen.fibre = vexFibreGetCurrent();
    g_Seen.mainFibre = vexFibreGetMain();
    g_Seen.loaderStack = vexStackSwitchGetLoaderStack();
    g_Seen.parentSavedSp = g_Seen.fibre && g_Seen.fibre->parent ? g_Seen.fibre->parent->savedSp : nullptr;
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(arg)) + 1;
}

TEST_F(GameStacks, TheStackLiesWithinItsLimitsAndTheCallersBuffer) {
    constexpr uint32_t kMin = kVexGameStackMin;
    // buffer: bytes of a caller's buffer handed over, at skew bytes past an
    // 8-aligned address; 0: the runtime's own stack.
    const struct {
        const char *what;
        uint32_t size;
        uint32_t buffer;
        uint32_t skew;
        bool ok;
        uint32_t bottomSkew, usable;  // where the stack starts in the buffer, its bytes
    } cases[] = {
        {"the least", kMin, 0, 0, true, 0, kMin},
        {"below the least", kMin - 1, 0, 0, false, 0, 0},
        {"zero", 0, 0, 0, false, 0, 0},
        {"the most", kVexGameStackMax, 0, 0, true, 0, kVexGameStackMax},
        {"above the most", kVexGameStackMax + 1, 0, 0, false, 0, 0},
        {"not whole pages", kMin + 100, 0, 0, true, 0, kMin + 4096},
        {"a buffer of the least", kMin, kMin, 0, true, 0, kMin},
        {"a misaligned buffer", kMin + 16, kMin + 16, 3, true, 8, kMin + 8},
        {"a misaligned buffer too small inside", kMin, kMin, 1, false, 0, 0},
        {"a buffer below the least", kMin - 8, kMin - 8, 0, false, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint64_t> storage(c.buffer / 8 + 2);
        uint8_t *buffer = c.buffer ? reinterpret_cast<uint8_t *>(storage.data()) + c.skew : nullptr;
        g_Seen = {};
        bool ok = !c.ok;
        int32_t r = vexStackSwitchThreadNew(noteEntry, reinterpret_cast<void *>(40), c.size, buffer, &ok);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(g_Seen.ran, c.ok);
        if (c.ok) {
            EXPECT_EQ(r, 41);
            EXPECT_NE(g_Seen.fibre, g_Seen.mainFibre);
            EXPECT_EQ(g_Seen.top - g_Seen.bottom, c.usable);
            EXPECT_EQ(g_Seen.bottom % 8, 0u);
            EXPECT_EQ(g_Seen.top % 8, 0u);
            EXPECT_GT(g_Seen.local, g_Seen.bottom);
            EXPECT_LT(g_Seen.local, g_Seen.top);
            EXPECT_EQ(g_Seen.guarded, buffer == nullptr);
            if (buffer) {
                const uintptr_t start = reinterpret_cast<uintptr_t>(storage.data());
                EXPECT_EQ(g_Seen.bottom - start, c.bottomSkew);
                EXPECT_LE(g_Seen.top, reinterpret_cast<uintptr_t>(buffer) + c.buffer);
            }
        }
        expectNothingLeft();
    }
}

TEST_F(GameStacks, RuntimeCallsStartBelowTheSuspendedNativeStack) {
    int probe;
    vexStackSwitchSetLoaderStack(&probe);
    const bool kept = vexStackSwitchGetLoaderStack() == &probe;
    vexStackSwitchSetLoaderStack(nullptr);
    if (!kept) GTEST_SKIP() << "the stack-switch record does not keep a loader stack yet";
    g_Seen = {};
    bool ok = false;
    EXPECT_EQ(vexStackSwitchThreadNew(noteEntry, nullptr, kVexGameStackDefault, nullptr, &ok), 1);
    ASSERT_TRUE(ok);
    ASSERT_NE(g_Seen.parentSavedSp, nullptr);
    EXPECT_EQ(g_Seen.loaderStack, g_Seen.parentSavedSp);
    // The native stack, below this frame.
    EXPECT_LT(reinterpret_cast<uintptr_t>(g_Seen.loaderStack), reinterpret_cast<uintptr_t>(&probe));
    EXPECT_EQ(vexStackSwitchGetLoaderStack(), nullptr);
}

// Without a switch to come back to the loader stack by, runtime code would
// share the game stack: the entry runs on the thread's own stack instead.
TEST_F(GameStacks, WhereNothingSwitchesTheEntryRunsOnTheThreadsOwnStack) {
    const struct {
        const char *what;
        uint8_t stackSwitch, thunksDisabled;
        bool record;
    } cases[] = {
        {"stack switching off", 0, 0, true},
        {"thunks disabled", 1, 1, true},
        {"no stack-switch record", 1, 0, false},
    };
    vexStackSwitchTLS *record = vexStackSwitchGetTLS();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        vexFibreGlobals.stackSwitchEnabled = c.stackSwitch;
        vexFibreGlobals.thunksDisabled = c.thunksDisabled;
        if (!c.record) t_vexThreadRecords.stackSwitch = nullptr;
        g_Seen = {};
        volatile int here = 0;
        bool ok = false;
        EXPECT_EQ(vexStackSwitchThreadNew(noteEntry, reinterpret_cast<void *>(1), kVexGameStackDefault, nullptr, &ok),
                  2);
        t_vexThreadRecords.stackSwitch = record;
        EXPECT_TRUE(ok);
        EXPECT_TRUE(g_Seen.ran);
        EXPECT_EQ(g_Seen.fibre, g_Seen.mainFibre);
        EXPECT_FALSE(g_Seen.guarded);
        // Just below this frame.
        const uintptr_t mine = reinterpret_cast<uintptr_t>(&here);
        EXPECT_LT(g_Seen.local, mine);
        EXPECT_GT(g_Seen.local, mine - 4096);
        expectNothingLeft();
    }
}

TEST_F(GameStacks, AFibreThatCannotBeMadeRunsNothing) {
    const struct {
        const char *what;
        bool slotsTaken, osRefuses;
    } cases[] = {{"no free fibre slot", true, false}, {"no memory for the stack", false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<vexFibre *> held;
        if (c.slotsTaken) {
            for (int i = 0; i < 2; ++i)
                held.push_back(vexFibreCreate([](void *) -> int32_t { return 0; }, 4096, nullptr, nullptr, false));
            ASSERT_NE(held.back(), nullptr);
        }
        if (c.osRefuses) g_MemoryOS.allocate = refusingAllocate;
        g_Seen = {};
        bool ok = true;
        vexStackSwitchThreadNew(noteEntry, nullptr, kVexGameStackDefault, nullptr, &ok);
        g_MemoryOS.allocate = countingAllocate;
        vexMemoryGlobals.outOfMemory = 0;
        EXPECT_FALSE(ok);
        EXPECT_FALSE(g_Seen.ran);
        for (vexFibre *f : held) EXPECT_EQ(vexFibreJoin(f), 0);
        expectNothingLeft();
    }
}

// Writes from the entry's frame down to a page below the stack's bottom, as
// a runaway recursion would.
int32_t VEX_PCS overflows(void *) {
    volatile uint8_t local = 0;
    auto *bottom = static_cast<volatile uint8_t *>(vexStackSwitchGetTLS()->gameStackBottom);
    for (volatile uint8_t *p = &local; p >= bottom - 4096; p -= 64) *p = 1;
    return 0;
}

TEST_F(GameStacks, AnOverflowFaultsOnTheGuardPage) {
    EXPECT_EXIT(
        {
            bool ok;
            vexStackSwitchThreadNew(overflows, nullptr, kVexGameStackDefault, nullptr, &ok);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
}

TEST_F(GameStacks, HundredRoundsLeaveOSMemoryAsItWas) {
    for (int i = 0; i < 100; ++i) {
        bool ok = false;
        ASSERT_EQ(vexStackSwitchThreadNew(noteEntry, reinterpret_cast<void *>(i), kVexGameStackDefault, nullptr, &ok),
                  i + 1);
        ASSERT_TRUE(ok);
    }
    expectNothingLeft();
    EXPECT_EQ(vexMemoryGlobals.guarded, nullptr);
}

// The image's entry as the loader runs it: returning, or leaving through
// exit from inside a runtime call that holds the lock.
struct EntryRun {
    bool exits;
    bool ran, afterExit, onGameStack;
};
EntryRun g_Entry;

void VEX_PCS imageEntry(int32_t) {
    g_Entry.ran = true;
    g_Entry.onGameStack = vexFibreGetCurrent() != vexFibreGetMain();
    if (!g_Entry.exits) return;
    vexGlobalLock();  // as the call into the runtime would
    vexExecExitImage();
    g_Entry.afterExit = true;
}

TEST_F(GameStacks, TheImageRunsAndExitsInTheGameFibreWithSwitchingOn) {
    vexGlobalLockCreate();
    g_GlobalLockState.fast = 1;
    g_GlobalLockState.disabled = 0;
    g_OSBlocks = 0;  // the lock's own
    const struct {
        const char *what;
        uint8_t stackSwitch;
        bool exits;
    } cases[] = {
        {"returns, switching on", 1, false},
        {"exits, switching on", 1, true},
        {"returns, switching off", 0, false},
        {"exits, switching off", 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        vexFibreGlobals.stackSwitchEnabled = c.stackSwitch;
        g_Entry = {c.exits, false, false, false};
        EXPECT_EQ(vexExecStart(reinterpret_cast<void *>(&imageEntry), 8192), 0);
        EXPECT_TRUE(g_Entry.ran);
        EXPECT_FALSE(g_Entry.afterExit);
        EXPECT_EQ(g_Entry.onGameStack, c.stackSwitch != 0);
        // The exit gave back the lock its call held: the loader can take it.
        EXPECT_FALSE(vexGlobalLockHeldByCaller());
        vexGlobalLock();
        vexGlobalUnlock();
        EXPECT_EQ(vexExecGlobals.callerFibre, nullptr);
        EXPECT_EQ(vexFibreGetCurrent(), vexFibreGetMain());
        expectNothingLeft();
    }
    vexGlobalLockDestroy();
}

}  // namespace
