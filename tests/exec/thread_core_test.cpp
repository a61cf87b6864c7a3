// Application threads through their life: start-up and shut-down of the
// core, creation, the three ways a thread ends, join, cancellation, and the
// end of the application while other threads run.
#include <csetjmp>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "device/device.h"
#include "exports_decl.h"
#include "exec/thread_core_fixture.h"
#include "memory/dl_malloc.h"

using namespace thread_test;

namespace {

VEX_PCS int32_t returnArg(void *arg) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(arg)); }

// A worker's view of itself, filled in by the worker.
struct Probe {
    std::atomic<int32_t> ownHandle{0};
    std::atomic<bool> hadMemoryRecord{false};
    std::atomic<bool> destructorRan{false};
    std::atomic<bool> reachedEnd{false};
    std::atomic<int32_t> handlerCalls{0};
    int32_t how = 0;  // 0 return, 1 vexThreadExit, 2 vexDeviceExit
    int32_t value = 0;
};
Probe *g_probe;

VEX_PCS void countHandler() { ++g_probe->handlerCalls; }

struct SetOnDestroy {
    std::atomic<bool> *flag;
    ~SetOnDestroy() { *flag = true; }
};

// Ends in the way the probe asks, with a frame below it that a forced
// unwind would run the destructor of.
VEX_PCS int32_t endAsAsked(void *arg) {
    auto *p = static_cast<Probe *>(arg);
    p->ownHandle = locked([] { return vexThreadGetCurrent(); });
    p->hadMemoryRecord = vexMemoryGetTLS() != nullptr;
    SetOnDestroy guard{&p->destructorRan};
    if (p->how == 1) {
        vexGlobalLock();
        vexThreadExit(p->value);
    } else if (p->how == 2) {
        vexGlobalLock();
        vexDeviceExit(p->value);
    }
    p->reachedEnd = true;
    return p->value;
}

// Runs until cancelled, making a locked call every millisecond; gives up
// after 20 s (returning 99) so that a broken cancel fails instead of hanging.
std::atomic<int32_t> g_cancelLoopsRunning;
VEX_PCS int32_t untilCancelled(void *arg) {
    ++g_cancelLoopsRunning;
    auto *end = static_cast<std::atomic<bool> *>(arg);
    for (int i = 0; i < 20000; ++i) {
        callHook();
        sleepMs(1);
    }
    if (end) *end = true;
    return 99;
}

VEX_PCS void markEnded() { g_probe->reachedEnd = true; }

TEST_F(ThreadCoreTest, StartUpMakesTheCallerTheApplicationThreadHoldingTheLock) {
    EXPECT_TRUE(vexGlobalLockHeldByCaller());
    EXPECT_EQ(vexThreadCount(), 1);
    EXPECT_EQ(vexThreadGetCurrent(), kVexThreadHandleBase);
    _vexThread *self = vexThreadGetCurrent_internal();
    ASSERT_NE(self, nullptr);
    EXPECT_TRUE(self->detached) << "nobody joins the application thread";
    ASSERT_NE(vexThreadGetTLSGlobals(), nullptr);
    EXPECT_EQ(vexThreadGetTLSGlobals()->thread, self);
    EXPECT_EQ(vexThreadGetTLSGlobals()->device, vexDeviceGetTLS());
    EXPECT_EQ(vexThreadTLSGet_platform(vexThreadGlobals.tlsKey), vexThreadGetTLSGlobals());
    EXPECT_TRUE(vexThreadEqual_platform(vexThreadGetMainAppThread(), vexThreadGetCurrent_platform()));
    EXPECT_EQ(vexThreadInit(), 0) << "the thread extension can start";

    // A thread the core did not start has no handle.
    int32_t foreign = -5;
    std::thread([&] { foreign = vexThreadGetCurrent(); }).join();
    EXPECT_EQ(foreign, 0);
}

TEST_F(ThreadCoreTest, TheThreadExtensionIsUnavailableWithoutLockCoreOrPermission) {
    g_GlobalLockState.disabled = 1;
    EXPECT_EQ(vexThreadInit(), 1) << "lock disabled";
    g_GlobalLockState.disabled = 0;
    vexConfigStandinSetInt("DisableThreads", 1);
    EXPECT_EQ(vexThreadInit(), 1) << "DisableThreads";
    vexConfigStandinSetInt("DisableThreads", 0);
    EXPECT_EQ(vexThreadInit(), 0);
    vexDeviceTerminate(VEX_BIT_THREAD_CORE);
    EXPECT_EQ(vexThreadInit(), 1) << "core down";
}

// Shut-down gives back everything start-up did not have: the application
// thread's records, locks and semaphores left in their tables (with their
// platform objects, and the tables' chained blocks), the primitives.
TEST_F(ThreadCoreTest, ShutDownClosesTheTablesAndARestartFindsThemAsNew) {
    const int64_t atStart = g_osLive;
    for (int i = 0; i < 40; ++i) {
        _vexThreadLock *l = vexHandleAllocate(&vexThreadGlobals.locks, static_cast<int32_t *>(nullptr));
        ASSERT_NE(l, nullptr);
        l->mutex = vexThreadLockCreate_platform();
    }
    for (int i = 0; i < 3; ++i) {
        _vexThreadSem *s = vexHandleAllocate(&vexThreadGlobals.sems, static_cast<int32_t *>(nullptr));
        s->sem = vexThreadSemCreate_platform(1);
    }
    EXPECT_GT(g_osLive.load(), atStart + 43);
    vexDeviceTerminate(VEX_BIT_THREAD_CORE);
    EXPECT_EQ(vexThreadGetCurrent_internal(), nullptr);
    EXPECT_EQ(vexThreadGetTLSGlobals(), nullptr);
    EXPECT_EQ(g_GlobalLockState.mutex, nullptr);
    ASSERT_EQ(vexDeviceInit(VEX_BIT_THREAD_CORE), 0);
    EXPECT_EQ(g_osLive.load(), atStart);
    EXPECT_TRUE(vexGlobalLockHeldByCaller());
    int32_t handle = 0;
    vexHandleAllocate(&vexThreadGlobals.locks, &handle);
    EXPECT_EQ(handle, kVexLockHandleBase) << "the lock table starts afresh";
    EXPECT_EQ(vexThreadGetCurrent(), kVexThreadHandleBase);
}

// The three ends of a created thread, with stack switching off and (on ARM)
// on: the join sees the value, the exit handler runs once, and an exit from
// inside application code comes back to the thread's start without
// unwinding the frames in between.
TEST_F(ThreadCoreTest, AThreadEndsByReturnExitOrDeviceExitAndTheJoinSeesItsValue) {
    struct Case {
        const char *name;
        int32_t how;
        int32_t value;
    };
    const Case cases[] = {{"return", 0, 42}, {"vexThreadExit", 1, 7}, {"vexDeviceExit", 2, 23}};
    for (bool stackSwitch : stackSwitchModes()) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (stackSwitch ? ", stack switching" : ", no stack switching"));
            setStackSwitch(stackSwitch);
            vexThreadGetCurrent_internal()->cancelPending = 0;
            Probe probe;
            probe.how = c.how;
            probe.value = c.value;
            g_probe = &probe;
            const int32_t h = vexThreadCreate(endAsAsked, &probe, countHandler, 0, nullptr);
            ASSERT_GE(h, kVexThreadHandleBase);
            EXPECT_EQ(vexThreadCount(), 2);
            int32_t result = -1;
            ASSERT_EQ(vexThreadJoin(h, &result), 0);
            EXPECT_EQ(result, c.value);
            EXPECT_EQ(probe.ownHandle.load(), h);
            EXPECT_TRUE(probe.hadMemoryRecord) << "registered while memory is up";
            EXPECT_EQ(probe.handlerCalls.load(), 1);
            EXPECT_EQ(probe.reachedEnd.load(), c.how == 0);
            EXPECT_EQ(probe.destructorRan.load(), c.how == 0) << "an exit must not unwind the frames below it";
            EXPECT_EQ(vexThreadCount(), 1);
            EXPECT_EQ(record(h), nullptr) << "the join frees the handle";
            EXPECT_TRUE(vexGlobalLockHeldByCaller());
            if (c.how == 2) {
                EXPECT_EQ(vexDeviceGlobals.exitCode, c.value);
                EXPECT_TRUE(vexThreadGetCurrent_internal()->cancelPending)
                    << "the device module's exit cancels the application thread too";
            }
        }
    }
}

TEST_F(ThreadCoreTest, JoiningAFinishedThreadGivesItsValueAtOnceAndFreesTheHandle) {
    const int32_t h = vexThreadCreate(returnArg, reinterpret_cast<void *>(intptr_t{31}), nullptr, 0, nullptr);
    ASSERT_NE(h, 0);
    ASSERT_TRUE(waitUnderLock([&] { return record(h)->finished != 0; }));
    EXPECT_EQ(vexThreadCount(), 2) << "a joinable thread counts until it is joined";
    int32_t result = 0;
    EXPECT_EQ(vexThreadJoin(h, &result), 0);
    EXPECT_EQ(result, 31);
    EXPECT_EQ(vexThreadCount(), 1);
    EXPECT_EQ(vexThreadJoin(h, &result), 1);
    expectError(1, 2, "second join");
}

TEST_F(ThreadCoreTest, CreatingAfterADetachedThreadFinishedReclaimsIt) {
    const int32_t d = vexThreadCreate(returnArg, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(d, 0);
    EXPECT_EQ(vexThreadDetach(d), 0);
    ASSERT_TRUE(waitUnderLock([&] { return record(d)->finished != 0; }));
    EXPECT_EQ(vexThreadCount(), 1) << "a detached thread stops counting when it finishes";
    EXPECT_NE(record(d), nullptr) << "its record waits to be reclaimed";
    const int32_t next = vexThreadCreate(returnArg, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(next, 0);
    EXPECT_EQ(record(d), nullptr);
    EXPECT_EQ(usedThreadSlots(), 2);
    EXPECT_EQ(vexThreadJoin(next, nullptr), 0);
}

TEST_F(ThreadCoreTest, ACancelledThreadEndsAtItsNextLockedCallWithZero) {
    g_probe = nullptr;
    const int32_t h = vexThreadCreate(untilCancelled, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(h, 0);
    EXPECT_EQ(vexThreadCancel(h), 0);
    EXPECT_EQ(vexThreadCancel(h), 1);
    expectError(3, 1, "second cancel");
    int32_t result = -1;
    ASSERT_EQ(vexThreadJoin(h, &result), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(vexThreadCancel(vexThreadGetCurrent()), 1);
    expectError(1, 1, "cancelling oneself");
}

// The end of main with another thread running: it is cancelled, and the end
// protocol returns only once it has ended (its exit handler has run).
TEST_F(ThreadCoreTest, MainReturningCancelsTheOthersAndWaitsForTheirEnd) {
    Probe probe;
    g_probe = &probe;
    g_cancelLoopsRunning = 0;
    std::atomic<bool> ranOut{false};
    const int32_t joinable = vexThreadCreate(untilCancelled, &ranOut, markEnded, 0, nullptr);
    const int32_t detached = vexThreadCreate(untilCancelled, &ranOut, nullptr, 0, nullptr);
    ASSERT_NE(joinable, 0);
    ASSERT_NE(detached, 0);
    EXPECT_EQ(vexThreadDetach(detached), 0);
    ASSERT_TRUE(waitUnderLock([] { return g_cancelLoopsRunning.load() == 2; }));
    vexThreadMainAppThreadDone();
    EXPECT_TRUE(probe.reachedEnd);
    EXPECT_FALSE(ranOut) << "they ended by cancellation";
    EXPECT_EQ(vexThreadCount(), 1);
    EXPECT_EQ(usedThreadSlots(), 1) << "both are reclaimed";
    EXPECT_TRUE(vexGlobalLockHeldByCaller());
}

// Main leaving through vexThreadExit lets the others run to their end.
std::atomic<bool> g_workerDone;
VEX_PCS int32_t someLockedCalls(void *) {
    for (int i = 0; i < 50; ++i) {
        callHook();
        sleepMs(1);
    }
    g_workerDone = true;
    return 11;
}

TEST_F(ThreadCoreTest, MainEndingThroughExitLetsTheOthersRunToTheirEnd) {
    static bool left;
    left = false;
    g_ExecSeams.exit = [] { left = true; };  // no image runs: nothing to jump to
    g_workerDone = false;
    const int32_t h = vexThreadCreate(someLockedCalls, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(h, 0);
    vexThreadExit(0);
    EXPECT_TRUE(left) << "main leaves through the loader's exit";
    EXPECT_TRUE(vexGlobalLockHeldByCaller()) << "with nothing to leave, the lock comes back";
    vexThreadMainAppThreadDone();
    EXPECT_TRUE(g_workerDone) << "not cancelled";
    EXPECT_EQ(vexThreadCount(), 1);
    EXPECT_EQ(usedThreadSlots(), 1) << "a finished thread nobody joins is reclaimed at the end";
}

// Rounds of create and join leave OS memory, the loader heap and the thread
// table as they were.
TEST_F(ThreadCoreTest, CreateAndJoinRoundsLeaveNothingBehind) {
    for (bool stackSwitch : stackSwitchModes()) {
        SCOPED_TRACE(stackSwitch ? "stack switching" : "no stack switching");
        setStackSwitch(stackSwitch);
        auto round = [](int32_t i) {
            const int32_t h = vexThreadCreate(returnArg, reinterpret_cast<void *>(intptr_t{i}), nullptr, 0, nullptr);
            int32_t result = -1;
            EXPECT_EQ(vexThreadJoin(h, &result), 0);
            EXPECT_EQ(result, i);
        };
        round(0);  // whatever is made once and kept
        const int64_t os = g_osLive;
        const DL_MallocInfo heap = DL_Malloc_mallinfo(vexMemoryGlobals.loaderHeap.load());
        const vexHandleAllocator<_vexThread, kVexThreadHandleBase> *chain = vexThreadGlobals.threads.nextBlock;
        for (int32_t i = 1; i <= 64; ++i) round(i);
        EXPECT_EQ(g_osLive.load(), os);
        const DL_MallocInfo after = DL_Malloc_mallinfo(vexMemoryGlobals.loaderHeap.load());
        EXPECT_EQ(after.inUse, heap.inUse);
        EXPECT_EQ(after.freeChunks, heap.freeChunks);
        EXPECT_EQ(vexThreadGlobals.threads.nextBlock, chain);
        EXPECT_EQ(usedThreadSlots(), 1);
        EXPECT_EQ(vexThreadCount(), 1);
    }
}

}  // namespace
