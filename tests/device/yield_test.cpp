// The application's time slice, as far as it goes without timers and
// callbacks: short yields, the automatic stop, and yields on a quitting device.
#include <gtest/gtest.h>

#include "device/debug.h"
#include "device/modules.h"
#include "exec/clock.h"
#include "exports_decl.h"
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
    vexDebugGlobals.quitAfter = static_cast<int32_t>(vexTimerGetMs_internal() - 1);
    vexDebugGlobals.quitArmed = 1;
    vexDeviceYield(0x7FFFFFFF);  // would never return without the deadline
    EXPECT_EQ(vexDeviceCheckQuitRequest(), 1);
    EXPECT_EQ(vexDeviceGetInt(5), VEX_STATE_QUITTING);
    EXPECT_EQ(vexDebugGlobals.quitArmed, 0);
    ASSERT_EQ(vexCallbacksQueuedCount(), 1);
    EXPECT_EQ(vexCallbacksQueuedType(0), 2);
}

TEST_F(Yield, ADeadlineAheadShortensAnEndlessYield) {
    vexDebugGlobals.quitAfter = static_cast<int32_t>(vexTimerGetMs_internal() + 30);
    vexDebugGlobals.quitArmed = 1;
    vexDeviceYield(0x7FFFFFFF);
    EXPECT_EQ(vexDeviceCheckQuitRequest(), 1);
}

TEST_F(Yield, YieldUntilEventReturnsAtOnceWhenQuitting) {
    vexDeviceRequestQuit();
    vexDeviceYieldUntilEvent(0);  // forever, unless quitting
    EXPECT_EQ(vexDeviceGetTLS()->yieldUntilEventDepth, 0);
}

}  // namespace
