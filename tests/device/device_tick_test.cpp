// The device tick's keep-awake, and platform events handed to the
// extensions that registered for their kind.
#include <gtest/gtest.h>

#include <vector>

#include "device/device.h"
#include "exec/clock.h"
#include "exports_decl.h"
#include "exec/thread.h"
#include "support/app_thread_scope.h"
#include "support/runtime_fixture.h"

namespace {

class DeviceTick : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        vexDeviceGlobals.keepAwake = 0;
        vexDeviceGlobals.backlightOnTime = 0;
        vexDeviceTick(0);
    }
};

// Keep-awake requests and ticks at loader-clock times (ms), with the idle
// mode expected after each step.
struct Step {
    bool request;  // vexDeviceBacklightOn at t, else a tick at t
    int64_t t;
    int32_t idle;
};

TEST_F(DeviceTick, TheScreenStaysAwakeUntilTenSecondsAfterTheLastRequest) {
    const Step steps[] = {
        // Even a request in the clock's first second keeps it awake.
        {true, 400, 1},     {false, 10900, 1},  {false, 11000, 0},
        // A later request moves the end; the tick in its eleventh second ends it.
        {true, 20000, 1},   {true, 25500, 1},   {false, 35999, 1},
        {false, 36000, 0},  {false, 90000, 0},
    };
    for (const Step &s : steps) {
        if (s.request) vexDeviceBacklightOn_platform(s.t);
        else vexDeviceTick(s.t);
        EXPECT_EQ(vexDeviceIdleMode_platform(), s.idle) << (s.request ? "request" : "tick") << " at " << s.t;
    }
}

int64_t g_FakeNow;
int64_t fakeClock() { return g_FakeNow; }

TEST_F(DeviceTick, AFullYieldEndsTheKeepAwakeTenSecondsAfterTheRequest) {
    ASSERT_EQ(vexDeviceInitTLS(), 0);
    g_FakeNow = vexTimerGetMs_internal() + 100000;
    vexTimerSetClockSource(fakeClock);
    vexDeviceBacklightOn();
    EXPECT_EQ(vexDeviceIdleMode_platform(), 1);
    g_FakeNow += 5000;
    vexDeviceYield(0);
    EXPECT_EQ(vexDeviceIdleMode_platform(), 1);
    g_FakeNow += 6000;
    vexDeviceYield(0);
    EXPECT_EQ(vexDeviceIdleMode_platform(), 0);
    vexTimerSetClockSource(nullptr);
    vexDeviceTermTLS();
}

std::vector<int> g_Seen;
void first(int32_t domain, const void *) { g_Seen.push_back(100 + domain); }
void second(int32_t domain, const void *) { g_Seen.push_back(200 + domain); }

TEST_F(DeviceTick, ExternalDomainsGetTheirEventsInRegistrationOrderUntilRemoved) {
    vexDeviceDomainsDestroy_platform();
    EXPECT_EQ(vexDeviceRegisterEventCallBack(40, first), 1) << "before the OS thread made the list";
    vexDeviceDomainsCreate_platform();
    ASSERT_EQ(vexDeviceRegisterEventCallBack(40, second), 0);
    ASSERT_EQ(vexDeviceRegisterEventCallBack(41, first), 0);
    ASSERT_EQ(vexDeviceRegisterEventCallBack(40, first), 0);
    g_Seen.clear();
    EXPECT_TRUE(vexDeviceDispatchExternal_platform(40, nullptr));
    EXPECT_TRUE(vexDeviceDispatchExternal_platform(41, nullptr));
    EXPECT_FALSE(vexDeviceDispatchExternal_platform(42, nullptr));
    EXPECT_EQ(g_Seen, (std::vector<int>{240, 140, 141}));

    // A null callback removes every pair of its domain, and only those.
    ASSERT_EQ(vexDeviceRegisterEventCallBack(40, nullptr), 0);
    g_Seen.clear();
    EXPECT_FALSE(vexDeviceDispatchExternal_platform(40, nullptr));
    EXPECT_TRUE(vexDeviceDispatchExternal_platform(41, nullptr));
    EXPECT_EQ(g_Seen, (std::vector<int>{141}));
    vexDeviceRegisterEventCallBack(41, nullptr);
}

}  // namespace

namespace {

class UnYield : public RuntimeTest {};

// Ending one's own yield early also wakes the thread when other threads may
// have it asleep; alone, the mark is enough.
TEST_F(UnYield, WakesTheThreadOnlyWhenTheApplicationHasSeveralThreads) {
    vextest::AppThreadScope app;
    vexDeviceTLSRecord *t = vexDeviceGetTLS();
    ASSERT_NE(t, nullptr);
    auto *wake = static_cast<vexThreadSem_platform *>(t->wakeSem);
    for (int32_t threads : {1, 2}) {
        vexThreadGlobals.threadCount = threads;
        while (vexThreadSemWait_platform(wake, 0) == 0) {
        }
        t->unyield = 0;
        vexDeviceUnYield();
        int32_t posted = -1;
        vexThreadSemGetValue_platform(wake, &posted);
        EXPECT_EQ(t->unyield, 1) << threads;
        EXPECT_EQ(posted, threads > 1 ? 1 : 0) << threads;
    }
    vexThreadGlobals.threadCount = 1;
}

}  // namespace
