// Stack switching: settings, the per-thread record and exemption window, the
// call hooks, the dynamic veneers and, on ARM, callbacks nested through the
// runtime.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/modules_state.h"
#include "device/device.h"
#include "exec/global_lock.h"
#include "exec/stack_switch.h"
#include "exports_decl.h"
#include "memory/words.h"
#include "support/runtime_fixture.h"
#ifdef __arm__
#include "exec/thunk_fixture.h"
#endif

namespace {

// Flushes seen since SetUp cleared the list, in call order, as pairs of start address and length.
// Addresses are kept as integers so that a test can compare them with page arithmetic.
std::vector<std::pair<uintptr_t, uint32_t>> g_flushed;
void recordFlush(void *address, uint32_t length) {
    g_flushed.emplace_back(reinterpret_cast<uintptr_t>(address), length);
}

// Saves the process-wide state that these tests overwrite and puts it back, since a later test in
// the same process would otherwise inherit it. TearDown ends the calling thread's record for every
// test, so vexStackSwitchTermTLS must cope with a thread that never made one or has already ended
// it.
class StackSwitch : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        // Copied after the base SetUp and put back before the base TearDown, so the base fixture
        // finds the settings it left.
        saved_ = vexFibreGlobals;
        // The lock's mode is set before the lock is created, so each test starts with it enabled
        // and in fast mode, whatever the previous test left.
        g_GlobalLockState.disabled = 0;
        g_GlobalLockState.fast = 1;
        vexGlobalLockCreate();
        savedFlush_ = g_ExecICacheFlushHook;
        g_ExecICacheFlushHook = recordFlush;
        g_flushed.clear();
        // The veneer test fills this table with made-up addresses; a thunk routine fetched from it
        // later would lead nowhere.
        std::memcpy(savedThunks_, g_ThunkRoutines, sizeof savedThunks_);
    }
    void TearDown() override {
        std::memcpy(g_ThunkRoutines, savedThunks_, sizeof savedThunks_);
        g_ExecICacheFlushHook = savedFlush_;
        vexStackSwitchTermTLS();
        vexGlobalLockDestroy();
        g_GlobalLockState.disabled = 0;
        vexFibreGlobals = saved_;
        RuntimeTest::TearDown();
    }
    vexFibreGlobalsRecord saved_{};
    void (*savedFlush_)(void *, uint32_t) = nullptr;
    uint32_t savedThunks_[VEX_THUNK_KINDS] = {};
};

// Distinct non-null addresses 16 apart, e.g. fnAt(2) is 0x10020. They fit in 32 bits, so one word
// of a veneer can hold them. There is no code behind them: the tests only store and compare them.
void *fnAt(uint32_t i) { return reinterpret_cast<void *>(static_cast<uintptr_t>(0x10000u + 16 * i)); }

TEST_F(StackSwitch, SysStackSwitchReadsBackAsItsValue) {
    vexConfigStandinSetInt("SysStackSwitch", 0);
    vexStackSwitchReadConfig();
    EXPECT_FALSE(vexStackSwitchIsEnabled());
    char text[64] = {};
    ASSERT_EQ(vexConfigGetStringVEX("SysStackSwitch", text), 0);
    EXPECT_STREQ(text, "0");
    // The query has three answers in these tests: 1 when switching is off by setting, 2 inside a
    // thread's exemption window, 0 when neither applies.
    EXPECT_EQ(vexStackSwitchIsDisabled(), 1);
}

TEST_F(StackSwitch, DynamicVeneersAreReusedAndRunOut) {
    std::vector<uint8_t> space(kVexDynamicSpaceSize + 4096);
    uint8_t *base = space.data();
    vexStackSwitchSetDynamicSpace(base);
    vexFibreGlobals.stackSwitchEnabled = 1;
    vexFibreGlobals.thunksDisabled = 0;
    ASSERT_TRUE(vexStackSwitchThunksEnabled());
    // A different value for each kind, so the word stored in an entry tells which kind was chosen.
    for (uint32_t k = 0; k < VEX_THUNK_KINDS; ++k) g_ThunkRoutines[k] = 0x70000000u + 4 * k;

    // A null function gets no veneer and uses up no entry: the next request still receives the
    // first one.
    EXPECT_EQ(vexStackSwitchGetDynamicCallbackAddr(nullptr, 8, false, false), nullptr);
    auto *first = static_cast<uint8_t *>(vexStackSwitchGetDynamicCallbackAddr(fnAt(0), 8, false, false));
    ASSERT_EQ(first, base);
    // An entry is four 32-bit words: two that are the same constants for any function, then the
    // function's address at offset 8 and the thunk routine's at offset 12.
    EXPECT_EQ(vexMemWord(first), 0xE59FC000u);
    EXPECT_EQ(vexMemWord(first + 4), 0xE59FF000u);
    EXPECT_EQ(vexMemWord(first + 8), 0x10000u);
    EXPECT_EQ(vexMemWord(first + 12), g_ThunkRoutines[VEX_THUNK_INT64_FASTLOCK]);
    ASSERT_EQ(g_flushed.size(), 1u);
    // The flush covers the whole 4096-byte page holding the entry: one at 0x5010 would be flushed
    // from 0x5000. The vector need not be page-aligned, so the start can lie below base.
    EXPECT_EQ(g_flushed[0].first, reinterpret_cast<uintptr_t>(first) & ~uintptr_t{4095});
    EXPECT_EQ(g_flushed[0].second, 4096u);
    // Asked again, with other flags: the same entry, unchanged.
    EXPECT_EQ(vexStackSwitchGetDynamicCallbackAddr(fnAt(0), 4, true, true), first);
    EXPECT_EQ(vexMemWord(first + 12), g_ThunkRoutines[VEX_THUNK_INT64_FASTLOCK]);

    // New functions take entries in order, 16 bytes each, so fnAt(2) lands at base + 32. The loop
    // starts at 1 because fnAt(0) already has entry 0, and it ends with the space exactly full.
    for (uint32_t i = 1; i < kVexDynamicEntries; ++i)
        ASSERT_EQ(vexStackSwitchGetDynamicCallbackAddr(fnAt(i), 8, false, false), base + 16 * i);
    // Taking the last entry is not an error; only the request after it is reported and gets null.
    EXPECT_TRUE(vexDialogFakeShown().empty());
    testing::internal::CaptureStderr();
    EXPECT_EQ(vexStackSwitchGetDynamicCallbackAddr(fnAt(kVexDynamicEntries), 8, false, false), nullptr);
    testing::internal::GetCapturedStderr();
    auto shown = vexDialogFakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Out of dynamic callback space!");
    // Functions that have an entry still get it.
    EXPECT_EQ(vexStackSwitchGetDynamicCallbackAddr(fnAt(7), 8, false, false), base + 16 * 7);
}

TEST_F(StackSwitch, WithThunksOffAVeneerIsTheFunctionItself) {
    std::vector<uint8_t> space(kVexDynamicSpaceSize);
    vexStackSwitchSetDynamicSpace(space.data());
    vexConfigStandinSetInt("DisableThunks", 1);
    vexStackSwitchReadConfig();
    EXPECT_FALSE(vexStackSwitchThunksEnabled());
    EXPECT_EQ(vexStackSwitchGetDynamicCallbackAddr(fnAt(3), 8, false, false), fnAt(3));
    // Offset 8 is where an entry would hold its function's address. It is still zero, so nothing
    // was written to the space.
    EXPECT_EQ(vexMemWord(space.data() + 8), 0u);
}

// Each condition is withdrawn while the other two hold, so every false answer has a single cause.
TEST_F(StackSwitch, ThreadsAreAvailableOnlyWithLockCoreAndSetting) {
    bool coreWasUp = vexDeviceIsInitialised(VEX_BIT_THREAD_CORE);
    g_vexInitialisedModules |= VEX_BIT_THREAD_CORE;
    EXPECT_TRUE(vexThreadsAvailable());
    // Takes effect at the next query, without the vexStackSwitchReadConfig call that the stack
    // switching settings get above.
    vexConfigStandinSetInt("DisableThreads", 1);
    EXPECT_FALSE(vexThreadsAvailable());
    vexConfigStandinSetInt("DisableThreads", 0);
    g_GlobalLockState.disabled = 1;
    EXPECT_FALSE(vexThreadsAvailable());
    g_GlobalLockState.disabled = 0;
    g_vexInitialisedModules &= ~uint32_t{VEX_BIT_THREAD_CORE};
    EXPECT_FALSE(vexThreadsAvailable());
    // Only the thread core's bit goes back: the configuration came up meanwhile.
    if (coreWasUp) g_vexInitialisedModules |= VEX_BIT_THREAD_CORE;
}

TEST_F(StackSwitch, TheRecordIsMadeZeroedAndGoesAway) {
    ASSERT_EQ(vexStackSwitchInitTLS(), 0);
    vexStackSwitchTLS *r = vexStackSwitchGetTLS();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(t_vexThreadRecords.stackSwitch, r);
    vexStackSwitchTLS zero{};
    EXPECT_EQ(std::memcmp(r, &zero, sizeof zero), 0);
    // Only the addresses of these locals matter, as two distinct values to read back; nothing runs
    // on them.
    int here;
    vexStackSwitchSetLoaderStack(&here);
    vexStackSwitchSetGameStack(&zero);
    EXPECT_EQ(vexStackSwitchGetLoaderStack(), &here);
    EXPECT_EQ(vexStackSwitchGetGameStack(), &zero);
    vexStackSwitchTermTLS();
    EXPECT_EQ(t_vexThreadRecords.stackSwitch, nullptr);
    EXPECT_EQ(vexStackSwitchGetLoaderStack(), nullptr);
}

// The exemption window belongs to the thread that set it: a recording thread
// and an output thread each have one, and other threads are outside both.
TEST_F(StackSwitch, TheSoundExemptionIsPerThread) {
    // With switching off the answer would be 1 and hide the difference between 0 and 2.
    vexFibreGlobals.stackSwitchEnabled = 1;
    volatile int marker = 0;
    // The window is given by an address on the calling thread's own stack, and passing null ends
    // it.
    vexStackSwitchDisable(const_cast<int *>(&marker));
    EXPECT_EQ(vexStackSwitchIsDisabled(), 2);
    int other = -1, otherOwn = -1;
    std::thread([&] {
        other = vexStackSwitchIsDisabled();
        volatile int own = 0;
        vexStackSwitchDisable(const_cast<int *>(&own));
        otherOwn = vexStackSwitchIsDisabled();
    }).join();
    // The new thread starts outside any window although its creator is inside one, and its own
    // window leaves the creator's in place.
    EXPECT_EQ(other, 0);
    EXPECT_EQ(otherOwn, 2);
    EXPECT_EQ(vexStackSwitchIsDisabled(), 2);
    vexStackSwitchDisable(nullptr);
    EXPECT_EQ(vexStackSwitchIsDisabled(), 0);
}

TEST_F(StackSwitch, CallHooksTakeTheLockAndObeyTheExemption) {
    // The hooks keep currentCall in the device's per-thread record, so that must exist first.
    ASSERT_EQ(vexDeviceInitTLS(), 0);
    void *fn = fnAt(1);
    vexDeviceLoaderCallStart(1, fn);
    EXPECT_TRUE(vexGlobalLockHeldByCaller());
    EXPECT_EQ(vexDeviceGetTLS()->currentCall, fn);
    // The lock is given up while application code runs and taken back before the interrupted call
    // goes on.
    vexDeviceCallbackStart();
    EXPECT_FALSE(vexGlobalLockHeldByCaller());
    vexDeviceCallbackDone();
    EXPECT_TRUE(vexGlobalLockHeldByCaller());
    vexDeviceLoaderCallDone(1);
    EXPECT_FALSE(vexGlobalLockHeldByCaller());
    EXPECT_EQ(vexDeviceGetTLS()->currentCall, nullptr);

    // Decided once: a call that started exempt stays exempt at its end, even
    // if the window has moved meanwhile.
    vexDeviceLoaderCallStartAs(2, 1, fn);
    EXPECT_FALSE(vexGlobalLockHeldByCaller());
    // Taken by hand so that a wrong unlock would show: the exempt call never took the lock, so its
    // end must leave it held.
    vexGlobalLock();
    vexDeviceLoaderCallDoneAs(2, 1);
    EXPECT_TRUE(vexGlobalLockHeldByCaller());
    vexGlobalUnlock();

    volatile int marker = 0;
    vexStackSwitchDisable(const_cast<int *>(&marker));
    // Here the hook finds the window by itself, and an exempt call neither takes the lock nor
    // records the function.
    vexDeviceLoaderCallStart(1, fn);
    EXPECT_FALSE(vexGlobalLockHeldByCaller());
    EXPECT_EQ(vexDeviceGetTLS()->currentCall, nullptr);
    vexDeviceLoaderCallDone(1);
    vexStackSwitchDisable(nullptr);
}

#ifdef __arm__
// Application code on the game stack calls the runtime, which calls back
// into the application, which calls the runtime again and is called back
// again: each level sees the stack it should, and every field of the record
// is as it was when its level returns.
struct Nest {
    // The arrays are indexed by nesting level, 0 for the outer call and 1 for the one made from
    // inside its callback.
    StackBlock game{64 * 1024};
    StackBlock loader{64 * 1024};
    int depth = 0;
    uint32_t callbackSp[2] = {};
    uint32_t runtimeSp[2] = {};
    bool restored[2] = {};
    int64_t result = 0;
};
Nest *g_nest;

// Declared ahead because the two functions reach each other: runtimeLevel passes this one as the
// callback, and it re-enters runtimeLevel through the thunk's target.
extern "C" VEX_PCS int64_t nestCallback(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5, uint32_t a6,
                                        uint32_t a7);

void runtimeLevel() {
    Nest &n = *g_nest;
    int level = n.depth++;
    n.runtimeSp[level] = t_seen.sp;
    vexStackSwitchTLS *r = vexStackSwitchGetTLS();
    vexStackSwitchTLS before = *r;
    vexDeviceCallbackStart();
    // Under the ARM calling convention the first four arguments travel in registers and the other
    // three on the stack, so a wrong sum or level would show that stack arguments were lost in the
    // switch. The inner level stores its result first and the outer one overwrites it.
    n.result = vexStackSwitchCallCallback(reinterpret_cast<void *>(&nestCallback), 1, 2, 3, 4, 5, 6,
                                          static_cast<uint32_t>(level));
    vexDeviceCallbackDone();
    n.restored[level] = std::memcmp(&before, r, sizeof before) == 0;
}

extern "C" VEX_PCS int64_t nestCallback(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5, uint32_t a6,
                                        uint32_t a7) {
    Nest &n = *g_nest;
    n.callbackSp[a7] = vexTestCurrentSp();
    // Only level 0 goes back in, so the nesting stops at two levels.
    if (a7 == 0) {
        // Back into the runtime from the callback, from where it runs.
        ThunkCall c{};
        c.thunk = thunkAddress(VEX_THUNK_INT32_LOCK);
        c.target = targetAddress();
        fillPatterns(c, 9);
        vexTestCallThunk(&c);
        // Reaches the test as the outer result, which then differs from the expected value.
        if (!calleeSavedKept(c)) return -1;
    }
    // The sum goes in the high word and the level in the low one, so both halves of the 64-bit
    // result are checked: 1 to 6 at level 0 give 21 and 0.
    return int64_t{a1 + a2 + a3 + a4 + a5 + a6} << 32 | a7;
}

TEST_F(StackSwitch, NestedCallbacksRestoreEveryLevel) {
    Nest n;
    g_nest = &n;
    g_GlobalLockState.fast = 1;
    vexFibreGlobals.stackSwitchEnabled = 1;
    vexFibreGlobals.thunksDisabled = 0;
    ASSERT_EQ(vexStackSwitchInitTLS(), 0);
    vexStackSwitchTLS *r = vexStackSwitchGetTLS();
    r->gameStackBottom = reinterpret_cast<void *>(n.game.bottom());
    r->gameStackTop = reinterpret_cast<void *>(n.game.top());
    // Stacks grow downwards, so an unused loader stack starts at its top.
    r->loaderStack = reinterpret_cast<void *>(n.loader.top());
    vexStackSwitchTLS before = *r;
    // Stays set during the whole nest, since the inner thunk call reaches runtimeLevel through it
    // as well.
    t_inTarget = runtimeLevel;
    ThunkCall c{};
    c.thunk = thunkAddress(VEX_THUNK_INT32_LOCK);
    c.target = targetAddress();
    fillPatterns(c, 1);
    c.gameSp = n.game.top() - 256;
    vexTestCallThunk(&c);
    t_inTarget = nullptr;

    ASSERT_EQ(n.depth, 2);
    EXPECT_TRUE(calleeSavedKept(c));
    for (int level = 0; level < 2; ++level) {
        SCOPED_TRACE(level);
        EXPECT_TRUE(n.loader.holds(n.runtimeSp[level]));
        EXPECT_TRUE(n.game.holds(n.callbackSp[level]));
        // The ARM procedure call standard wants the stack pointer 8-byte aligned at a call between
        // public functions.
        EXPECT_EQ(n.callbackSp[level] % 8, 0u);
        EXPECT_TRUE(n.restored[level]);
    }
    // Each level goes deeper on both stacks.
    EXPECT_LT(n.runtimeSp[1], n.runtimeSp[0]);
    // A lower address is deeper. A level that started again from the top would overwrite the
    // frames of the level still waiting below it.
    EXPECT_LT(n.callbackSp[1], n.callbackSp[0]);
    EXPECT_EQ(n.result, int64_t{21} << 32 | 0);
    EXPECT_EQ(std::memcmp(&before, r, sizeof before), 0);
    EXPECT_FALSE(vexGlobalLockHeldByCaller());
}

// Runtime code not entered from a game stack (a teardown, a fast export)
// calls the application on its own stack: there is no live game stack.
TEST_F(StackSwitch, ACallbackWithoutALiveGameStackRunsWhereTheCallerIs) {
    Nest n;
    g_nest = &n;
    ASSERT_EQ(vexStackSwitchInitTLS(), 0);
    vexStackSwitchTLS *r = vexStackSwitchGetTLS();
    // Lies within the bounds set below, so a plausible address alone must not make the callback
    // switch to it.
    r->gameStack = reinterpret_cast<void *>(n.game.top() - 64);  // stale
    r->gameStackBottom = reinterpret_cast<void *>(n.game.bottom());
    r->gameStackTop = reinterpret_cast<void *>(n.game.top());
    testing::internal::CaptureStderr();
    // Level 1 is passed so that the callback does not re-enter the runtime; it records its stack
    // pointer in callbackSp[1]. Six ones give 6 in the high word.
    EXPECT_EQ(vexStackSwitchCallCallback(reinterpret_cast<void *>(&nestCallback), 1, 1, 1, 1, 1, 1, 1),
              int64_t{6} << 32 | 1);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(n.game.holds(n.callbackSp[1]));
    EXPECT_TRUE(vexDialogFakeShown().empty());
    EXPECT_EQ(r->inLoader, 0);
}
#endif

}  // namespace
