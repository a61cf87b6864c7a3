// Suspending the application's other threads while it is paused: over
// threads blocked in the runtime, at the time-out with one that never
// stops, and through the pause sequence of a yield; and the thread side of
// the yield (leaving it when cancelled, waking it for an event).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "exec/clock.h"
#include "exec/thread_fixture.h"
#include "exports_decl.h"
#include "support/runtime_fixture.h"

#include "support/eventually.h"

namespace {

using vextest::Clock;
using vextest::eventually;
using vextest::msSince;

int32_t suspendCount() { return std::atomic_ref<int32_t>(vexThreadGlobals.suspendCount).load(); }

class ThreadSuspend : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        ASSERT_EQ(vexDeviceInit(0), 0);
        vexTestThreadCoreUp();
        self_ = vexTestRegisterThread();
        ASSERT_NE(self_, nullptr);
    }
    void TearDown() override {
        vexDeviceGlobals.appRunning = 0;
        vexTestUnregisterThread();
        vexTestThreadCoreDown();
        RuntimeTest::TearDown();
    }
    _vexThread *self_ = nullptr;
};

using Worker = vexTestWorker;

TEST_F(ThreadSuspend, SuspendAllEndsAtOnceOverThreadsBlockedInJoinsLocksAndSemaphores) {
    vexThreadSem_platform *joined = vexThreadSemCreate_platform(0);
    const int32_t lock = vexThreadLockCreate();
    const int32_t sem = vexThreadSemCreate(0);
    ASSERT_EQ(vexThreadLockAcquire(lock, -1), 0);

    Worker joiner, locker, waiter;
    // A join blocks as every blocking operation of the core does.
    joiner.start([joined] {
        vexThreadSetSuspended();
        vexThreadSemWait_platform(joined, kVexWaitForever);
        vexThreadSetResumed();
    });
    locker.start([lock] {
        EXPECT_EQ(vexThreadLockAcquire(lock, -1), 0);
        EXPECT_EQ(vexThreadLockRelease(lock), 0);
    });
    // This one starts waiting only once the suspender is already counting.
    waiter.start([sem] {
        while (suspendCount() == 0) std::this_thread::yield();
        EXPECT_EQ(vexThreadSemWait(sem, -1), 0);
    });
    ASSERT_TRUE(eventually([&] { return joiner.suspended() && locker.suspended() && waiter.record.load(); }));

    vexGlobalLock();
    const auto t0 = Clock::now();
    vexThreadSuspendAllOthers(5000);
    EXPECT_LT(msSince(t0), 2500) << "suspend-all waited for threads that were blocked";
    EXPECT_TRUE(waiter.suspended());
    vexGlobalUnlock();

    // What they waited for arrives during the pause: they keep still.
    vexThreadSemPost_platform(joined);
    EXPECT_EQ(vexThreadLockRelease(lock), 0);
    EXPECT_EQ(vexThreadSemPost(sem), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(joiner.returned.load() || locker.returned.load() || waiter.returned.load());
    EXPECT_TRUE(joiner.suspended() && locker.suspended() && waiter.suspended());

    vexThreadResumeAll();
    EXPECT_EQ(suspendCount(), 0);
    EXPECT_TRUE(eventually([&] { return joiner.returned && locker.returned && waiter.returned; }));
    joiner.join();
    locker.join();
    waiter.join();
    vexThreadSemDestroy_platform(joined);
}

TEST_F(ThreadSuspend, SuspendAllGivesUpAtItsTimeOutOnAThreadThatNeverYields) {
    std::atomic<bool> stop{false};
    std::atomic<int64_t> spins{0};
    Worker spinner;
    spinner.start([&] {
        while (!stop.load()) ++spins;
    });
    ASSERT_TRUE(eventually([&] { return spins.load() > 0; }));
    vexGlobalLock();
    const auto t0 = Clock::now();
    vexThreadSuspendAllOthers(100);
    const int64_t ms = msSince(t0);
    EXPECT_GE(ms, 95);
    EXPECT_LE(ms, 3000);
    EXPECT_TRUE(vexGlobalLockHeldByCaller());
    vexGlobalUnlock();
    const int64_t before = spins.load();
    EXPECT_TRUE(eventually([&] { return spins.load() > before; }));
    vexThreadResumeAll();
    EXPECT_EQ(suspendCount(), 0);
    // A second resume finds no outstanding suspend-all and leaves the count.
    vexThreadResumeAll();
    EXPECT_EQ(suspendCount(), 0);
    stop = true;
    spinner.join();
}

// The application's pause as the OS thread asks for it, with a second
// thread that yields in a loop: the thread that runs the pause stops the
// other one, and both run again after the resume.
TEST_F(ThreadSuspend, APauseInAYieldStopsTheOtherYieldingThreadsUntilTheResume) {
    std::atomic<bool> stop{false};
    std::atomic<int64_t> yields{0};
    Worker yielder;
    yielder.start([&] {
        while (!stop.load()) {
            vexGlobalLock();
            vexDeviceYield(10);
            vexGlobalUnlock();
            ++yields;
        }
    });
    ASSERT_TRUE(eventually([&] { return yields.load() > 2; }));

    // The OS thread's side: wait for the application to say it is paused,
    // watch that nothing yields any more, then resume.
    std::atomic<int64_t> yieldsWhilePaused{-1};
    std::atomic<bool> sawPaused{false};
    std::thread os([&] {
        auto *paused = static_cast<vexThreadSem_platform *>(vexDeviceGlobals.suspendedSem);
        if (vexThreadSemWait_platform(paused, 20000) != 0) return;
        sawPaused = yielder.suspended();
        const int64_t at = yields.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        yieldsWhilePaused = yields.load() - at;
        vexDeviceGlobals.suspendPending = 0;
        vexDeviceGlobals.suspendSignalled = 0;
        vexThreadResumeAll();
    });

    vexGlobalLock();
    vexDeviceGlobals.suspendSignalled = 1;
    vexDeviceGlobals.suspendPending = 1;
    vexDeviceYield(10);  // pauses in its first slice, returns after the resume
    vexGlobalUnlock();
    os.join();

    EXPECT_TRUE(sawPaused.load());
    EXPECT_EQ(yieldsWhilePaused.load(), 0);
    EXPECT_EQ(vexDeviceCheckPauseRequest(), 1);
    EXPECT_EQ(vexDeviceGlobals.deviceState.load(), VEX_STATE_RUNNING);
    EXPECT_EQ(suspendCount(), 0);
    const int64_t after = yields.load();
    EXPECT_TRUE(eventually([&] { return yields.load() > after; })) << "the other thread stayed paused";
    stop = true;
    yielder.join();
}

// Ends a yield that a failing test left running, so that the test ends.
void forceOutOfYield(_vexThread *r) {
    vexGlobalLock();
    static_cast<vexThreadRecords *>(r->tlsBlock)->device->unyield = 1;
    vexThreadNotifyEvent(r);
    vexGlobalUnlock();
}

TEST_F(ThreadSuspend, AThreadAskedToStopLeavesAYieldForEver) {
    vexDeviceGlobals.appRunning = 1;
    Worker yielder;
    yielder.start([] {
        vexGlobalLock();
        vexDeviceYield(0x7FFFFFFF);
        vexGlobalUnlock();
    });
    // Asleep in a slice, the lock given up.
    ASSERT_TRUE(eventually([&] { return yielder.suspended(); }));
    vexGlobalLock();
    vexTestRequestCancel(yielder.record.load());
    vexDeviceNotifyEvent(yielder.record.load());
    vexGlobalUnlock();
    const bool left = eventually([&] { return yielder.returned.load(); });
    EXPECT_TRUE(left) << "the cancelled thread stayed in its yield";
    if (!left) forceOutOfYield(yielder.record.load());
    yielder.join();
}

TEST_F(ThreadSuspend, AnEventEndsAYieldUntilEventOnAnotherThread) {
    vexDeviceGlobals.appRunning = 1;
    Worker yielder;
    yielder.start([] {
        vexGlobalLock();
        vexDeviceYieldUntilEvent(0);  // for ever, unless an event comes
        vexGlobalUnlock();
    });
    ASSERT_TRUE(eventually([&] {
        _vexThread *r = yielder.record.load();
        return r != nullptr && vexTestIsSuspended(r);
    }));
    vexGlobalLock();
    vexDeviceNotifyEvent(nullptr);
    vexGlobalUnlock();
    EXPECT_TRUE(eventually([&] { return yielder.returned.load(); }));
    if (!yielder.returned.load()) forceOutOfYield(yielder.record.load());
    yielder.join();
}

TEST_F(ThreadSuspend, NotifyingWakesTheThreadsTheEventConcernsOnce) {
    // This thread is the only one with a device record; a second record in
    // the table has none and is passed over.
    vexDeviceTLSRecord *t = vexDeviceGetTLS();
    auto *wake = static_cast<vexThreadSem_platform *>(t->wakeSem);
    _vexThread *other = vexHandleAllocate(&vexThreadGlobals.threads, nullptr);
    _vexThread *all = reinterpret_cast<_vexThread *>(static_cast<intptr_t>(-1));
    const struct {
        const char *what;
        _vexThread *target;
        uint8_t depth, finished;
        int notifications;
        int32_t wakeCount;
        uint8_t unyield;
    } cases[] = {
        {"no target", nullptr, 0, 0, 1, 0, 0},
        {"this thread", self_, 0, 0, 1, 1, 0},
        {"another thread", other, 0, 0, 1, 0, 0},
        {"every thread, twice", all, 0, 0, 2, 1, 0},
        {"no target, waiting for an event", nullptr, 1, 0, 1, 1, 1},
        {"this thread, finished", self_, 1, 1, 1, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        while (vexThreadSemWait_platform(wake, 0) == 0) {
        }
        t->unyield = 0;
        t->yieldUntilEventDepth = c.depth;
        self_->finished = c.finished;
        for (int i = 0; i < c.notifications; ++i) vexThreadNotifyEvent(c.target);
        int32_t count = -1;
        vexThreadSemGetValue_platform(wake, &count);
        EXPECT_EQ(count, c.wakeCount);
        EXPECT_EQ(t->unyield, c.unyield);
    }
    t->yieldUntilEventDepth = 0;
    t->unyield = 0;
    self_->finished = 0;
    vexHandleFree(&vexThreadGlobals.threads, other);
}

}  // namespace
