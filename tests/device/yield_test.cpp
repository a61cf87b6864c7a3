// The application's time slice, as far as it goes without callbacks: short
// yields, the automatic stop, yields on a quitting device, and how timers
// wake and shorten a yield.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "device/debug.h"
#include "device/modules.h"
#include "exec/clock.h"
#include "exec/timer.h"
#include "exports_decl.h"
#include "support/app_thread_scope.h"
#include "support/device_events.h"
#include "support/runtime_fixture.h"

namespace {

class Yield : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        ASSERT_EQ(vexDeviceInit(0), 0);
        ASSERT_EQ(vexDebugInit(), 0);
        ASSERT_EQ(vexDeviceInitTLS(), 0);
    }
    void TearDown() override {
        vexDebugTerminate();
        RuntimeTest::TearDown();
    }
};

TEST_F(Yield, AShortYieldRightAfterAFullOneDoesNotSleep) {
    int64_t end = vexDeviceYield(12);
    EXPECT_EQ(vexDeviceGlobals.lastYieldTime, end);
    // A full yield would move the mark; a short one only ticks.
    vexDeviceGlobals.lastYieldTime = vexTimerGetMs_internal() + 1000;
    int64_t mark = vexDeviceGlobals.lastYieldTime;
    vexDeviceYield(0);
    EXPECT_EQ(vexDeviceGlobals.lastYieldTime, mark);
    vexDeviceGlobals.lastYieldTime = 0;
    vexDeviceYield(0);
    EXPECT_NE(vexDeviceGlobals.lastYieldTime, 0);
}

TEST_F(Yield, AReachedDeadlineRequestsQuitAndEndsTheYield) {
    vextest::AppThreadScope app;
    ASSERT_EQ(vextest::watchDeviceEvents({2}), 0);
    vexDebugGlobals.quitAfter = vexTimerGetMs_internal() - 1;
    vexDebugGlobals.quitArmed = 1;
    // Under the lock, as an application's call of it is.
    vexGlobalLock();
    vexDeviceYield(0x7FFFFFFF);  // would never return without the deadline
    vexGlobalUnlock();
    EXPECT_EQ(vexDeviceCheckQuitRequest(), 1);
    EXPECT_EQ(vexDeviceGetInt(5), VEX_STATE_QUITTING);
    EXPECT_EQ(vexDebugGlobals.quitArmed, 0);
    // Raised inside the thread's own yield, the exit event reached it there.
    EXPECT_EQ(vextest::t_deviceEvents, std::vector<int32_t>{2});
    EXPECT_EQ(vextest::deliveredDeviceEvents(), std::vector<int32_t>{2});
}

TEST_F(Yield, ADeadlineAheadShortensAnEndlessYield) {
    vexDebugGlobals.quitAfter = vexTimerGetMs_internal() + 30;
    vexDebugGlobals.quitArmed = 1;
    vexDeviceYield(0x7FFFFFFF);
    EXPECT_EQ(vexDeviceCheckQuitRequest(), 1);
}

TEST_F(Yield, TheLongestAutoStopDoesNotWrapIntoThePast) {
    vexConfigStandinSetInt("AutoStop", 0x7FFFFFFF);
    vexDebugReadConfig();
    vexDebugArmAutoStop();
    vexDeviceYield(0);
    vexDeviceYield(20);
    EXPECT_EQ(vexDeviceCheckQuitRequest(), 0);
    EXPECT_EQ(vexDebugGlobals.quitArmed, 1);
}

TEST_F(Yield, AnArmedDeadlineHoldsAtTheEdgesOfTheClock) {
    const int64_t kMax = 0x7FFFFFFF;
    const struct {
        int64_t armedAt, delay, now;
        int32_t maxWait, wait;
        bool quits;
    } cases[] = {
        // A deadline past 2^31 ms: far ahead, then one step short, then due.
        {1000, kMax, 1000, 0x7FFFFFFF, 0x7FFFFFFF, false},
        {1000, kMax, kMax + 999, 50, 1, false},
        {1000, kMax, kMax + 1000, 50, 0, true},
        // Armed late in a long run: the sum leaves 32 bits behind.
        {kMax, kMax, 2 * kMax - 10, 0x7FFFFFFF, 10, false},
        {kMax, 1, kMax, 5, 1, false},
        {kMax, 1, kMax + 1, 5, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.armedAt << " + " << c.delay << " at " << c.now);
        vexDebugGlobals.quitArmed = 0;
        vexDebugGlobals.quitAfter = c.delay;
        vexDeviceGlobals.quitRequest = 0;
        vexDebugArmAutoStopAt(c.armedAt);
        EXPECT_EQ(vexDebugGlobals.quitAfter, c.armedAt + c.delay);
        EXPECT_EQ(vexCheckAutoStop(c.now, c.maxWait), c.wait);
        EXPECT_EQ(vexDeviceGlobals.quitRequest, c.quits ? 1 : 0);
        EXPECT_EQ(vexDebugGlobals.quitArmed, c.quits ? 0 : 1);
    }
}

TEST_F(Yield, YieldUntilEventReturnsAtOnceWhenQuitting) {
    vexDeviceRequestQuit();
    vexDeviceYieldUntilEvent(0);  // forever, unless quitting
    EXPECT_EQ(vexDeviceGetTLS()->yieldUntilEventDepth, 0);
}

// The yield on a clock that counts how often it is read: a yield that sleeps
// reads it a few times per 5 ms slice, one that spins thousands of times.
std::atomic<int64_t> g_Reads{0};
std::atomic<int64_t> g_Jump{0};      // added to the real time once it is due
std::atomic<int64_t> g_JumpAfter{0};  // real ms after which it is added
std::chrono::steady_clock::time_point g_Armed;

int64_t realMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_Armed).count();
}
int64_t countingClock() {
    ++g_Reads;
    int64_t real = realMs();
    return 1'000'000 + real + (real >= g_JumpAfter.load() ? g_Jump.load() : 0);
}

std::atomic<int64_t> g_FiredAt{-1};
VEX_PCS int32_t noteFiring(void *, void *) {
    g_FiredAt = realMs();
    return 0;
}

class YieldTimers : public Yield {
protected:
    void SetUp() override {
        g_Armed = std::chrono::steady_clock::now();
        g_Reads = 0;
        g_Jump = 0;
        g_JumpAfter = 0;
        g_FiredAt = -1;
        vexTimerSetClockSource(countingClock);
        Yield::SetUp();
        vexDeviceGlobals.appRunning = 1;
    }
    void TearDown() override {
        Yield::TearDown();
        vexTimerSetClockSource(nullptr);
    }
};

TEST_F(YieldTimers, ATimerFarAwayKeepsAForeverYieldAsleep) {
    ASSERT_EQ(vexDeviceInit(VEX_BIT_TIMER), 0);
    ASSERT_EQ(vexTimerSetTimer(0xFFFFFFFFu, noteFiring, nullptr), 0);
    // After 100 ms of real time the clock leaps to the timer, whose firing
    // ends the wait for an event.
    g_JumpAfter = 100;
    g_Jump = 0xFFFFFFFFll;
    g_Reads = 0;
    vexDeviceYieldUntilEvent(0);
    EXPECT_GE(g_FiredAt.load(), 100);
    EXPECT_LT(g_Reads.load(), 400) << "the yield spun instead of sleeping";
}

TEST_F(YieldTimers, WithTheTimerModuleOffAFullYieldSleeps) {
    vexConfigStandinSetInt("DisableTimer", 1);
    ASSERT_EQ(vexDeviceInit(VEX_BIT_TIMER), 0);
    ASSERT_FALSE(vexDeviceIsInitialised(VEX_BIT_TIMER));
    g_Reads = 0;
    const int64_t start = realMs();
    vexDeviceYield(100);
    EXPECT_GE(realMs() - start, 99);
    EXPECT_LT(g_Reads.load(), 400) << "the yield spun instead of sleeping";
}

TEST_F(YieldTimers, ATimerDueWithinAYieldFiresInItAndTheYieldRunsItsLength) {
    ASSERT_EQ(vexDeviceInit(VEX_BIT_TIMER), 0);
    const int64_t start = realMs();
    ASSERT_EQ(vexTimerSetTimer(12, noteFiring, nullptr), 0);
    vexDeviceYield(50);
    const int64_t end = realMs();
    EXPECT_GE(g_FiredAt.load() - start, 12);
    EXPECT_LT(g_FiredAt.load(), end) << "fired inside the yield";
    EXPECT_GE(end - start, 49) << "a timer does not end the yield";
}

}  // namespace
