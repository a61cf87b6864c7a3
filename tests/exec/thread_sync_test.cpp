// Locks and semaphores the application holds as handles: their edge cases,
// mutual exclusion across threads, and waits that a cancellation ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "exec/thread_fixture.h"

#include "support/eventually.h"

namespace {

using vextest::Clock;
using vextest::eventually;
using vextest::msSince;

// Runs handle-based locks and semaphores on a registered test thread, with helper threads that
// hold, contend or wait. An operation reports its outcome twice: through its return value, 0 or 1,
// and through a recorded error with a code and a priority, which vexTestTakeThreadError hands over
// and clears. Tests therefore empty that record before a call and read it straight after. The core
// comes up before the thread registers and goes down after it unregisters, and helper threads
// likewise register before they touch a handle.
class ThreadSync : public ::testing::Test {
protected:
    // A failed assertion here skips the test body, but gtest still runs TearDown.
    void SetUp() override {
        vexTestThreadCoreUp();
        self_ = vexTestRegisterThread();
        ASSERT_NE(self_, nullptr);
    }
    void TearDown() override {
        vexTestUnregisterThread();
        vexTestThreadCoreDown();
    }
    _vexThread *self_ = nullptr;
};

// Holds a lock on a thread of its own until told to let go.
struct LockHolder {
    // Written on one thread and polled on the other, hence atomic. holding turns true only after a
    // successful acquire, so a test that has seen it knows the lock is taken.
    std::atomic<bool> holding{false}, letGo{false};
    std::thread thread;
    void start(int32_t handle) {
        // The thread keeps a pointer to this object, so the holder must stay in place until stop()
        // has joined it.
        thread = std::thread([this, handle] {
            vexTestRegisterThread();
            if (vexThreadLockAcquire(handle, -1) == 0) holding = true;
            while (!letGo.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The release has to happen on this thread: a release by a thread that doesn't hold
            // the lock is refused, as EdgeCases checks.
            vexThreadLockRelease(handle);
            vexTestUnregisterThread();
        });
    }
    // The flag goes up before the join, since the thread leaves its loop only when it sees it. The
    // joinable test lets stop() be called again, or without a start().
    void stop() {
        letGo = true;
        if (thread.joinable()) thread.join();
    }
};

// The rows run in order and build on each other. The free lock is taken, refused a second time,
// released, and then refused a release because nobody holds it. The semaphore goes from 0 to 1
// with the post and back to 0 with the take, which is why the count reads 0 and the last try
// fails.
TEST_F(ThreadSync, EdgeCases) {
    const int32_t lock = vexThreadLockCreate();
    const int32_t held = vexThreadLockCreate();
    const int32_t sem = vexThreadSemCreate(0);
    ASSERT_NE(lock, 0);
    ASSERT_NE(held, 0);
    ASSERT_NE(sem, 0);
    LockHolder holder;
    holder.start(held);
    ASSERT_TRUE(eventually([&] { return holder.holding.load(); }));

    const struct {
        const char *what;
        std::function<int32_t()> call;
        // Expected errors fall into groups: 1000 at priority 0 for a try or timed wait that ran
        // out, 1001 at priority 1 for a lock used against its ownership, and 1 at priority 1 for
        // the null pointer. Success leaves 0 and 0.
        int32_t result, code, priority;
        int64_t minMs, maxMs;  // wide bounds, for the waits that have a time
    } cases[] = {
        {"acquire a free lock", [&] { return vexThreadLockAcquire(lock, -1); }, 0, 0, 0, 0, 60000},
        {"acquire it again", [&] { return vexThreadLockAcquire(lock, -1); }, 1, 1001, 1, 0, 60000},
        {"release it", [&] { return vexThreadLockRelease(lock); }, 0, 0, 0, 0, 60000},
        {"release it with nobody holding it", [&] { return vexThreadLockRelease(lock); }, 1, 1001, 1, 0, 60000},
        {"release a lock another thread holds", [&] { return vexThreadLockRelease(held); }, 1, 1001, 1, 0, 60000},
        {"try a lock another thread holds", [&] { return vexThreadLockAcquire(held, 0); }, 1, 1000, 0, 0, 1000},
        {"wait 50 ms for it", [&] { return vexThreadLockAcquire(held, 50); }, 1, 1000, 0, 45, 3000},
        {"wait 50 ms on a semaphore at 0", [&] { return vexThreadSemWait(sem, 50); }, 1, 1000, 0, 45, 3000},
        {"post it", [&] { return vexThreadSemPost(sem); }, 0, 0, 0, 0, 60000},
        {"take the post without waiting", [&] { return vexThreadSemWait(sem, 0); }, 0, 0, 0, 0, 1000},
        {"the count after",
         [&] {
             // Starting from -1 means a call that reports success without writing the count still
             // fails the row, which expects 0.
             int32_t count = -1;
             return vexThreadSemGetValue(sem, &count) == 0 ? count : -1;
         },
         0, 0, 0, 0, 60000},
        {"try it again at 0", [&] { return vexThreadSemWait(sem, 0); }, 1, 1000, 0, 0, 1000},
        {"a null count pointer", [&] { return vexThreadSemGetValue(sem, nullptr); }, 1, 1, 1, 0, 60000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Drops whatever an earlier step recorded; otherwise a successful row could read the
        // previous row's code instead of 0.
        vexTestTakeThreadError();
        const auto t0 = Clock::now();
        EXPECT_EQ(c.call(), c.result);
        const int64_t ms = msSince(t0);
        const vexTestThreadError e = vexTestTakeThreadError();
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.priority, c.priority);
        EXPECT_GE(ms, c.minMs);
        EXPECT_LE(ms, c.maxMs);
    }
    // The other thread must have released its lock and ended before that lock is destroyed below.
    holder.stop();
    EXPECT_EQ(vexThreadLockDestroy(lock), 0);
    EXPECT_EQ(vexThreadLockDestroy(held), 0);
    EXPECT_EQ(vexThreadSemDestroy(sem), 0);
}

TEST_F(ThreadSync, HandlesOutsideTheTablesAreInvalid) {
    const int32_t lock = vexThreadLockCreate();
    const int32_t sem = vexThreadSemCreate(1);
    // The exact first handles matter: the list below is built around them, with 4999 just under
    // the lock range and 5001 and 6001 one past the only lock and semaphore created.
    ASSERT_EQ(lock, 5000);
    ASSERT_EQ(sem, 6000);
    int32_t count = 0;
    const struct {
        const char *what;
        std::function<int32_t(int32_t)> call;
    } calls[] = {
        {"LockDestroy", [](int32_t h) { return vexThreadLockDestroy(h); }},
        {"LockAcquire", [](int32_t h) { return vexThreadLockAcquire(h, 0); }},
        {"LockRelease", [](int32_t h) { return vexThreadLockRelease(h); }},
        {"SemDestroy", [](int32_t h) { return vexThreadSemDestroy(h); }},
        {"SemWait", [](int32_t h) { return vexThreadSemWait(h, 0); }},
        {"SemPost", [](int32_t h) { return vexThreadSemPost(h); }},
        {"SemGetValue", [&count](int32_t h) { return vexThreadSemGetValue(h, &count); }},
    };
    // The two extremes cover range checks done by subtraction: 0x80000000 less 5000 would wrap
    // round to the large positive 2147478648.
    const int32_t handles[] = {0, -1, 4999, 0x7FFFFFFF, 5001, 6001, static_cast<int32_t>(0x80000000u)};
    for (const auto &c : calls) {
        for (int32_t h : handles) {
            SCOPED_TRACE(::testing::Message() << c.what << "(" << h << ")");
            vexTestTakeThreadError();
            EXPECT_EQ(c.call(h), 1);
            const vexTestThreadError e = vexTestTakeThreadError();
            EXPECT_EQ(e.code, 1);
            // Code 1 is shared with the null count pointer in EdgeCases, but a bad handle is
            // reported at priority 2 instead of 1.
            EXPECT_EQ(e.priority, 2);
        }
    }
    // A lock's handle names no semaphore, and the other way round.
    EXPECT_EQ(vexThreadSemPost(lock), 1);
    EXPECT_EQ(vexThreadLockAcquire(sem, 0), 1);
}

// Handles count up from 5000, so the first 32 locks end at 5031 and the 33rd, 5032, is alone in
// the second block. Destroying it must make lookups of 5032 return null, while the first 32
// handles stay valid.
TEST_F(ThreadSync, The33rdLockOpensASecondBlockAndItsHandleDiesWithIt) {
    std::vector<int32_t> handles;
    for (int i = 0; i < 33; ++i) handles.push_back(vexThreadLockCreate());
    EXPECT_EQ(handles[31], 5031);
    ASSERT_EQ(handles[32], 5032);
    _vexThreadLock *l = vexHandleGet(&vexThreadGlobals.locks, 5032);
    ASSERT_NE(l, nullptr);
    // Handle to record and record to handle must agree in the second block as well.
    EXPECT_EQ(vexHandleGetIndex(&vexThreadGlobals.locks, l), 5032);
    EXPECT_EQ(vexThreadLockAcquire(5032, 0), 0);
    EXPECT_EQ(l->owner, self_);
    EXPECT_EQ(vexThreadLockRelease(5032), 0);
    EXPECT_EQ(vexThreadLockDestroy(5032), 0);
    EXPECT_EQ(vexHandleGet(&vexThreadGlobals.locks, 5032), nullptr);
    vexTestTakeThreadError();
    EXPECT_EQ(vexThreadLockAcquire(5032, 0), 1);
    EXPECT_EQ(vexTestTakeThreadError().code, 1);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(vexThreadLockDestroy(handles[i]), 0);
}

TEST_F(ThreadSync, ALockKeepsThreadsOutOfEachOthersWayAndASemaphoreCountsEveryPost) {
    // A plain counter: lost updates, or a race the sanitizer sees, show a
    // lock that lets two holders in at once.
    const int32_t lock = vexThreadLockCreate();
    // Posted once per round by each worker, so 4 threads of 2000 rounds give 8000 posts. The loop
    // below takes 8000, and the count must end at 0.
    const int32_t done = vexThreadSemCreate(0);
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    int64_t counter = 0;
    std::vector<std::thread> workers;
    for (int i = 0; i < kThreads; ++i) {
        workers.emplace_back([&] {
            vexTestRegisterThread();
            for (int r = 0; r < kRounds; ++r) {
                // Timed waits and for-ever waits both take their turn.
                ASSERT_EQ(vexThreadLockAcquire(lock, r % 2 ? -1 : 60000), 0);
                counter = counter + 1;
                ASSERT_EQ(vexThreadLockRelease(lock), 0);
                vexThreadSemPost(done);
            }
            vexTestUnregisterThread();
        });
    }
    for (int i = 0; i < kThreads * kRounds; ++i) ASSERT_EQ(vexThreadSemWait(done, i % 2 ? -1 : 60000), 0);
    // Joining orders the workers' last writes before the plain read of counter.
    for (std::thread &w : workers) w.join();
    EXPECT_EQ(counter, kThreads * kRounds);
    int32_t left = -1;
    EXPECT_EQ(vexThreadSemGetValue(done, &left), 0);
    EXPECT_EQ(left, 0);
}

// Counts the cancellation points reached, and whether the lock was held there.
std::atomic<int> g_CancelPoints;
std::atomic<int> g_CancelPointsLocked;
// Runs on whichever thread calls it, so the ownership question is about that thread and not the
// test's. The counters are atomic because the test reads them from another thread.
void countCancelPoint() {
    ++g_CancelPoints;
    if (vexGlobalLockHeldByCaller()) ++g_CancelPointsLocked;
}

TEST_F(ThreadSync, ACancelledThreadStopsWaitingOnALockOrASemaphore) {
    g_CancelPoints = 0;
    g_CancelPointsLocked = 0;
    // Installed before any waiter starts and reset to null at the end, so later tests aren't
    // counted.
    g_vexThreadCancelPointSeam = countCancelPoint;
    const int32_t lock = vexThreadLockCreate();
    const int32_t sem = vexThreadSemCreate(0);
    ASSERT_EQ(vexThreadLockAcquire(lock, -1), 0);  // the lock waiter never gets it
    const struct {
        const char *what;
        std::function<int32_t()> wait;
    } cases[] = {
        {"a semaphore, for ever", [&] { return vexThreadSemWait(sem, -1); }},
        {"a lock, for ever", [&] { return vexThreadLockAcquire(lock, -1); }},
        {"a semaphore, for a minute", [&] { return vexThreadSemWait(sem, 60000); }},
    };
    int expectedPoints = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<_vexThread *> waiter{nullptr};
        std::atomic<bool> returned{false};
        std::atomic<int32_t> result{-1};
        std::thread t([&] {
            waiter = vexTestRegisterThread();
            result = c.wait();
            // The record is still there: the wait left its blocking state.
            EXPECT_FALSE(vexTestIsSuspended(t_vexThreadRecords.thread));
            returned = true;
            vexTestUnregisterThread();
        });
        // The cancellation is sent only once the waiter is seen blocked, so that it has to end a
        // wait already under way.
        ASSERT_TRUE(eventually([&] { return waiter.load() != nullptr && vexTestIsSuspended(waiter.load()); }));
        vexTestRequestCancel(waiter.load());
        const bool ended = eventually([&] { return returned.load(); });
        if (!ended) vexThreadSemPost(sem);  // let a stuck waiter go; the lock one stays a failure
        EXPECT_TRUE(ended) << "the wait ignored the cancellation";
        // Releasing the lock frees a waiter stuck on it, so that the join can return. The loop
        // stops here because the semaphore and the lock no longer have the state the later cases
        // rely on.
        if (!ended) {
            vexThreadLockRelease(lock);
            t.join();
            break;
        }
        t.join();
        // A cancelled wait returns 1, as one that timed out does.
        EXPECT_EQ(result.load(), 1);
        // One cancellation point is due per case, reached with the global lock held, so both
        // counters stand at 3 after the last case.
        ++expectedPoints;
        EXPECT_EQ(g_CancelPoints.load(), expectedPoints);
        EXPECT_EQ(g_CancelPointsLocked.load(), expectedPoints);
    }
    g_vexThreadCancelPointSeam = nullptr;
    // Nothing was taken from the semaphore; the lock is still the test's.
    int32_t count = -1;
    vexThreadSemGetValue(sem, &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(vexThreadLockRelease(lock), 0);
}

}  // namespace
