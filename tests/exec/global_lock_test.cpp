// The global lock: the fast kind's word and semaphore, the choice of kind by
// configuration, and a release that always undoes its own acquire.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "exec/global_lock.h"
#include "exec/stack_switch.h"
#include "support/runtime_fixture.h"

namespace {

// Gives each test a newly created lock, enabled and of the fast kind, and observes it from outside
// through the atomic word, the count of the wake semaphore, and whether another thread can take
// the platform mutex. The edge cases run one after another on the same lock, so each has to leave
// the word at 0 and the semaphore empty for the next. The last test instead puts two real threads
// on the lock and checks the sum they build under it.
class GlobalLock : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        g_GlobalLockState.disabled = 0;
        g_GlobalLockState.fast = 1;
        vexGlobalLockCreate();
    }
    void TearDown() override {
        vexGlobalLockDestroy();
        g_GlobalLockState.disabled = 0;
        g_GlobalLockState.fast = 1;
        RuntimeTest::TearDown();
    }
    static int32_t posts() {
        // Starts at -1 so that a read which stores nothing cannot pass for a count of 0 or 1.
        int32_t n = -1;
        vexThreadSemGetValue_platform(g_GlobalLockState.wake, &n);
        return n;
    }
    static uint32_t word() { return __atomic_load_n(const_cast<uint32_t *>(&g_GlobalLock), __ATOMIC_SEQ_CST); }
    static void setWord(uint32_t v) { __atomic_store_n(const_cast<uint32_t *>(&g_GlobalLock), v, __ATOMIC_SEQ_CST); }
    // Whether the platform mutex is free: another thread can take it at once.
    static bool mutexFree() {
        bool got = false;
        // The try comes from a second thread because the caller may hold the mutex itself, and its
        // own attempt would not show whether others are shut out. The join comes before the
        // return, so got is final when read.
        std::thread([&] {
            got = vexThreadLockAcquire_platform(g_GlobalLockState.mutex, kVexWaitTry) == 0;
            if (got) vexThreadLockRelease_platform(g_GlobalLockState.mutex);
        }).join();
        return got;
    }
};

struct EdgeCase {
    const char *name;
    std::function<void()> run;
};

TEST_F(GlobalLock, EdgeCases) {
    const EdgeCase cases[] = {
        {"a release that finds 1 posts nothing",
         [] {
             vexGlobalLock();
             EXPECT_EQ(word(), 1u);
             vexGlobalUnlock();
             EXPECT_EQ(word(), 0u);
             EXPECT_EQ(posts(), 0);
         }},
        {"a release that finds 2 posts once",
         [] {
             vexGlobalLock();
             setWord(2);  // as a contended thread leaves it before it sleeps
             vexGlobalUnlock();
             EXPECT_EQ(word(), 0u);
             EXPECT_EQ(posts(), 1);
             // No thread slept here to use up the post, so the test takes it back; otherwise the
             // count would stay at 1 after this case.
             vexThreadSemWait_platform(g_GlobalLockState.wake, kVexWaitTry);
         }},
        {"SysFastLockDisable 1 takes the mutex and never touches the word",
         [] {
             vexConfigStandinSetInt("SysFastLockDisable", 1);
             vexStackSwitchReadConfig();
             EXPECT_EQ(g_GlobalLockState.fast, 0);
             // A marker unlike the 0, 1 and 2 of the fast path, so a store by either call would
             // show in the check after the release.
             setWord(0x55);
             vexGlobalLock();
             EXPECT_TRUE(vexGlobalLockHeldByCaller());
             EXPECT_FALSE(mutexFree());
             vexGlobalUnlock();
             EXPECT_EQ(word(), 0x55u);
             EXPECT_TRUE(mutexFree());
             // The loop resets the settings between cases but not the word, so the marker is
             // cleared here.
             setWord(0);
         }},
        {"DisableThunks 1: the lock does nothing",
         [] {
             vexConfigStandinSetInt("DisableThunks", 1);
             vexStackSwitchReadConfig();
             EXPECT_EQ(g_GlobalLockState.disabled, 1);
             vexGlobalLock();
             EXPECT_FALSE(vexGlobalLockHeldByCaller());
             EXPECT_EQ(word(), 0u);
             EXPECT_TRUE(mutexFree());
             vexGlobalUnlock();
         }},
        {"after Destroy taking and releasing do nothing",
         [] {
             vexGlobalLockDestroy();
             vexGlobalLock();
             EXPECT_FALSE(vexGlobalLockHeldByCaller());
             EXPECT_EQ(word(), 0u);
             vexGlobalUnlock();
             // Later cases and TearDown expect a lock that exists.
             vexGlobalLockCreate();
         }},
        {"taken fast, released fast after the settings chose the mutex",
         [] {
             vexGlobalLock();
             // The setting changes while the lock is held. A release that went by the new setting
             // would leave the word at 1.
             g_GlobalLockState.fast = 0;
             vexGlobalUnlock();
             EXPECT_EQ(word(), 0u);
             EXPECT_TRUE(mutexFree());
         }},
        {"taken as the mutex, released after the lock was switched off",
         [] {
             g_GlobalLockState.fast = 0;
             vexGlobalLock();
             // A release that obeyed this flag would do nothing, and the mutex would stay held.
             g_GlobalLockState.disabled = 1;
             vexGlobalUnlock();
             EXPECT_FALSE(vexGlobalLockHeldByCaller());
             EXPECT_TRUE(mutexFree());
         }},
    };
    for (const EdgeCase &c : cases) {
        SCOPED_TRACE(c.name);
        vexConfigStandinClear();
        g_GlobalLockState.disabled = 0;
        g_GlobalLockState.fast = 1;
        c.run();
        EXPECT_FALSE(vexGlobalLockHeldByCaller());
    }
}

// Two threads hand the fast lock back and forth a million times each: no
// wake-up is lost (nobody hangs) and the word ends free.
TEST_F(GlobalLock, TwoThreadsAlternatingAMillionTimesLeaveItFree) {
    constexpr int kTimes = 1000000;
    // Deliberately not atomic: only the lock keeps increments from being lost, so a total of
    // 2000000 shows mutual exclusion.
    uint32_t shared = 0;
    auto worker = [&] {
        for (int i = 0; i < kTimes; ++i) {
            vexGlobalLock();
            ++shared;
            vexGlobalUnlock();
        }
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    EXPECT_EQ(shared, 2u * kTimes);
    EXPECT_EQ(word(), 0u);
}

}  // namespace
