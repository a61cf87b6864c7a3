// The OS thread's loop over the fake events backend, and work that other
// threads hand to it. No test measures time; the guards only catch hangs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "device/debug.h"
#include "base/error_slots.h"
#include "exec/edk.h"
#include "exec/run_on_os.h"
#include "exec/thread_fixture.h"
#include "exec/thread.h"
#include "exports_decl.h"
#include "support/app_thread_scope.h"
#include "support/device_events.h"
#include "support/os_loop_fixture.h"
#include "support/runtime_fixture.h"

#include "support/eventually.h"

namespace {

using vextest::eventually;

class OSLoop : public vextest::OSLoopTest {};

using vextest::event;


TEST_F(OSLoop, NavigatorExitRequestsQuit) {
    vextest::AppThreadScope app;
    ASSERT_EQ(vextest::watchDeviceEvents({2}), 0);
    vexEventsFakePush(event(VEX_EVENT_EXIT_REQUEST));
    ASSERT_TRUE(eventually([] { return vexDeviceCheckQuitRequest() != 0; }));
    // The request is raised first and the state follows on the OS thread.
    ASSERT_TRUE(eventually([] { return vexDeviceGlobals.deviceState.load() == VEX_STATE_QUITTING; }));
    ASSERT_TRUE(eventually([] { return vextest::deliveredDeviceEvents().size() == 1; }));
    EXPECT_EQ(vextest::t_deviceEvents[0], 2);
}

TEST_F(OSLoop, FocusAndWindowStatesBecomeDeviceEvents) {
    vextest::AppThreadScope app;
    // The application is running, but nothing suspends it on focus loss.
    vexConfigStandinSetInt("WindowSuspendOnFocusLoss", 0);
    vexDeviceReadConfig();
    ASSERT_EQ(vextest::watchDeviceEvents({27, 28, 29, 30, 31}), 0);
    vexEventsFakePush(event(VEX_EVENT_FOCUS, 0));
    vexEventsFakePush(event(VEX_EVENT_WINDOW_STATE, 1));
    vexEventsFakePush(event(VEX_EVENT_FOCUS, 1));
    vexEventsFakePush(event(VEX_EVENT_WINDOW_STATE, 2));
    vexEventsFakePush(event(VEX_EVENT_WINDOW_STATE, 0));
    ASSERT_TRUE(eventually([] { return vextest::deliveredDeviceEvents().size() >= 5; }));
    EXPECT_EQ(vextest::t_deviceEvents, (std::vector<int32_t>{28, 30, 27, 31, 29}));
    EXPECT_EQ(vexDeviceGlobals.suspendSignalled, 0);
}

TEST_F(OSLoop, EveryWaitIsShortAndTheLoopEndsAtTheFirstWaitAfterShutdown) {
    ASSERT_TRUE(eventually([] { return vexEventsFakeTimeouts().size() >= 3; }));
    stop();
    std::vector<int32_t> waits = vexEventsFakeTimeouts();
    size_t atStop = waits.size();
    for (int32_t w : waits) {
        EXPECT_GT(w, 0);
        EXPECT_LE(w, 25);
    }
    // Nothing waits after the loop has seen the flag.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(vexEventsFakeTimeouts().size(), atStop);
}

uint32_t sum12(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f, uint32_t g, uint32_t h,
               uint32_t i, uint32_t j, uint32_t k, uint32_t l) {
    // Positional weights show the arguments arrived in order.
    const uint32_t v[] = {a, b, c, d, e, f, g, h, i, j, k, l};
    uint32_t s = 0;
    for (uint32_t n = 0; n < 12; ++n) s += v[n] * (n + 1);
    return vexThreadIsOSThread() ? s : 0;
}

TEST_F(OSLoop, RequestsRunOnTheOSThreadEvenWhenTheirWakeUpIsLost) {
    ASSERT_EQ(vexDeviceInitTLS(), 0);
    uint32_t want = 0;
    for (uint32_t n = 0; n < 12; ++n) want += (100 + n) * (n + 1);
    EXPECT_EQ(vexThreadRunOnOS(sum12, 12, 100u, 101u, 102u, 103u, 104u, 105u, 106u, 107u, 108u, 109u, 110u, 111u),
              want);
    vexEventsFakeLoseWakes(3);
    EXPECT_EQ(vexThreadRunOnOS(sum12, 12, 100u, 101u, 102u, 103u, 104u, 105u, 106u, 107u, 108u, 109u, 110u, 111u),
              want);
}

// Who the OS thread is serving, as a request sees it and as it is after.
std::atomic<_vexThread *> g_SeenCaller;
uint32_t noteCaller(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                    uint32_t, uint32_t, uint32_t) {
    g_SeenCaller = vexThreadRunOnOSCaller();
    return 0;
}

TEST_F(OSLoop, TheRequesterIsKnownOnlyWhileItsRequestRuns) {
    ASSERT_EQ(vexDeviceInitTLS(), 0);
    _vexThread self{};
    t_vexThreadRecords.thread = &self;
    g_SeenCaller = nullptr;
    vexThreadRunOnOS(noteCaller, 0);
    EXPECT_EQ(g_SeenCaller.load(), &self);
    // Asked anywhere but on the OS thread serving a request: nobody.
    EXPECT_EQ(vexThreadRunOnOSCaller(), nullptr);
    t_vexThreadRecords.thread = nullptr;
    vexThreadRunOnOS(noteCaller, 0);
    EXPECT_EQ(g_SeenCaller.load(), nullptr) << "a requester without a record";
}

// Extension code on the OS thread registering callbacks, and running work
// there itself.
std::atomic<std::thread::id> g_EdkCallbackThread;
int32_t VEX_PCS edkCallback(void *, void *) {
    g_EdkCallbackThread = std::this_thread::get_id();
    return 0;
}
constexpr int32_t kEdkDevice = 0x5EED;
uint32_t registerFromOS(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                        uint32_t, uint32_t, uint32_t) {
    return static_cast<uint32_t>(
        vexEdkCallbacksRegister(kEdkDevice, 4, 2, reinterpret_cast<void *>(&edkCallback), nullptr, false));
}
uint32_t plusOne(uint32_t a, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                 uint32_t, uint32_t, uint32_t) {
    return a + 1;
}
uint32_t nestedOnOS(uint32_t a, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                    uint32_t, uint32_t, uint32_t) {
    // Already on the OS thread: run at once, not queued behind this request.
    return vexEdkThreadRunOnOS(plusOne, 1, a) + 10;
}

TEST_F(OSLoop, ExtensionCodeServingARequestRegistersForTheRequester) {
    ASSERT_EQ(vexDeviceInit(VEX_BIT_CALLBACKS), 0);
    ASSERT_EQ(vexDeviceInitTLS(), 0);
    _vexThread self{};
    t_vexThreadRecords.thread = &self;
    EXPECT_EQ(vexThreadRunOnOS(registerFromOS, 0), 0u);
    EXPECT_TRUE(vexCallbacksIsRegistered(kEdkDevice, 2, nullptr, &self));
    // An event the extension raises elsewhere reaches the requester at its
    // next dispatch, on its own thread.
    vexDeviceGlobals.appRunning = 1;
    g_EdkCallbackThread = std::thread::id();
    std::thread raiser(
        [] { EXPECT_EQ(vexEdkCallbacksEnqueue(kEdkDevice, 2, nullptr, 0, nullptr, false, nullptr, nullptr), 0); });
    raiser.join();
    EXPECT_EQ(g_EdkCallbackThread.load(), std::thread::id()) << "delivered before the requester yielded";
    vexCallbacksDispatch();
    EXPECT_EQ(g_EdkCallbackThread.load(), std::this_thread::get_id());
    vexDeviceGlobals.appRunning = 0;
    EXPECT_EQ(vexEdkThreadRunOnOS(nestedOnOS, 1, 5u), 16u);
    vexCallbacksUnRegisterAll();
    t_vexThreadRecords.thread = nullptr;
    vexDeviceTermTLS();

    // A thread with no record that serves no request has nobody to own it.
    uint32_t refused = 0;
    std::thread stranger([&refused] { refused = registerFromOS(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); });
    stranger.join();
    EXPECT_EQ(refused, 1u);
    EXPECT_EQ(g_vexErrorPending.module, static_cast<uint32_t>(kEdkDevice));
    EXPECT_EQ(g_vexErrorPending.code, 7);
    EXPECT_FALSE(vexCallbacksIsRegistered(kEdkDevice, 2, nullptr, nullptr));
    vexDeviceTerminate(VEX_BIT_CALLBACKS);
}

std::atomic<int> g_AsyncRuns[2];
uint32_t countAsync(uint32_t which, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                    uint32_t, uint32_t, uint32_t) {
    // The second may only run after the first.
    if (which == 1 && g_AsyncRuns[0].load() != 1) return 0;
    ++g_AsyncRuns[which];
    return 0;
}

TEST_F(OSLoop, AsynchronousRequestsRunOnceEachInOrder) {
    ASSERT_EQ(vexDeviceInitTLS(), 0);
    g_AsyncRuns[0] = 0;
    g_AsyncRuns[1] = 0;
    vexThreadRunOnOSAsync(countAsync, 1, 0u);
    vexThreadRunOnOSAsync(countAsync, 1, 1u);
    ASSERT_TRUE(eventually([] { return g_AsyncRuns[1].load() == 1; }));
    EXPECT_EQ(g_AsyncRuns[0].load(), 1);
}

TEST_F(OSLoop, ALoopThatFailsKeepsServingUntilTheApplicationEnds) {
    ASSERT_EQ(vexDeviceInitTLS(), 0);
    vexEventsFakeFailNextWait();
    ASSERT_TRUE(eventually([] { return vexEventsFakeTimeouts().size() >= 1; }));
    EXPECT_EQ(vexThreadRunOnOS(sum12, 1, 5u), 5u);
    EXPECT_FALSE(ended_.load());
}

TEST(OSLoopDirect, ARequestFromTheOSThreadRunsDirectly) {
    ASSERT_EQ(vexThreadRunOnOSInit(), 0);
    vexThreadSetOSThread();
    EXPECT_EQ(vexThreadRunOnOS(sum12, 2, 1u, 2u), 5u);
    vexThreadRunOnOSTerminate();
}

class OSVersion : public RuntimeTest {};

TEST_F(OSVersion, OnlyVersionsBelow21Warn) {
    const struct {
        const char *text;
        bool warns;
    } cases[] = {{"2.0.1", true}, {"1.9.9", true}, {"2.1.0", false}, {"10.0.9", false}, {"2.0", false},
                 {"abc", false},  {"", false}};
    for (const auto &c : cases) {
        vexDeviceFacts f{};
        vexDeviceFactsFakeReset();
        vexDeviceFactsFake()->read(&f);
        std::snprintf(f.osVersion, sizeof f.osVersion, "%s", c.text);
        vexDeviceFactsFakeSet(f);
        vexDialogFakeReset();
        ASSERT_EQ(vexDeviceInit(0), 0);
        vexDeviceCheckVersion();
        auto shown = vexDialogFakeShown();
        ASSERT_EQ(shown.size(), c.warns ? 1u : 0u) << c.text;
        if (c.warns) {
            EXPECT_EQ(shown[0].text, std::string("OS version is too old (") + c.text +
                                         ").  Zorvane supports only 2.1 and above.");
        }
        vexDeviceTerminate(0xFFFFFFFFu);
    }
}

}  // namespace

namespace {

TEST_F(OSLoop, FocusLossSuspendsTheRunningApplicationUntilFocusReturns) {
    // This thread plays the application: it yields until it has been paused
    // and resumed. Another thread gives the focus back once it is paused.
    // The thread core parks it and resumes it, so it is one of the core's.
    vextest::AppThreadScope app;
    ASSERT_EQ(vextest::watchDeviceEvents({27, 28}), 0);
    std::thread user([] {
        ASSERT_TRUE(eventually([] { return vexDeviceGlobals.deviceState.load() == VEX_STATE_PAUSED; }));
        vexEventsFakePush(event(VEX_EVENT_FOCUS, 1));
    });
    vexEventsFakePush(event(VEX_EVENT_FOCUS, 0));
    bool paused = false;
    // Under the lock, as an application's yields are: they deliver callbacks.
    vexGlobalLock();
    for (int i = 0; i < 2000 && !paused; ++i) {
        vexDeviceYield(10);
        paused = vexDeviceCheckPauseRequest() != 0;
    }
    vexGlobalUnlock();
    user.join();
    EXPECT_TRUE(paused);
    EXPECT_EQ(vexDeviceGlobals.deviceState.load(), VEX_STATE_RUNNING);
    ASSERT_TRUE(eventually([] { return vextest::deliveredDeviceEvents().size() >= 2; }));
    EXPECT_EQ(vextest::t_deviceEvents, (std::vector<int32_t>{28, 27}));
    EXPECT_EQ(vexDeviceGlobals.suspendSignalled.load(), 0);
}

TEST_F(OSLoop, WithoutSuspendOnFocusLossTheApplicationKeepsRunning) {
    vexConfigStandinSetInt("WindowSuspendOnFocusLoss", 0);
    vexDeviceReadConfig();
    vextest::AppThreadScope app;
    ASSERT_EQ(vextest::watchDeviceEvents({28}), 0);
    vexEventsFakePush(event(VEX_EVENT_FOCUS, 0));
    ASSERT_TRUE(eventually([] { return vextest::deliveredDeviceEvents().size() == 1; }));
    EXPECT_EQ(vextest::t_deviceEvents[0], 28);
    EXPECT_EQ(vexDeviceGlobals.suspendSignalled.load(), 0);
}

}  // namespace

namespace {

uint32_t postSem(uint32_t lo, uint32_t hi, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                 uint32_t, uint32_t, uint32_t) {
    // The semaphore's address travels as two argument words on 64-bit hosts.
    uintptr_t p = static_cast<uintptr_t>(lo) | (static_cast<uintptr_t>(hi) << 16 << 16);
    vexThreadSemPost_platform(reinterpret_cast<vexThreadSem_platform *>(p));
    return 1;
}

class RunOnOSWait : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        ASSERT_EQ(vexThreadRunOnOSInit(), 0);
        ASSERT_EQ(vexDeviceInit(0), 0);
        ASSERT_EQ(vexDeviceInitOSThread(), 0);
        vexThreadSetOSThread();  // this thread plays the OS thread
        sem_ = vexThreadSemCreate_platform(0);
    }
    void TearDown() override {
        vexThreadSemDestroy_platform(sem_);
        vexServicesGet()->events->close();
        vexThreadRunOnOSTerminate();
        RuntimeTest::TearDown();
    }
    vexThreadSem_platform *sem_ = nullptr;
};

TEST_F(RunOnOSWait, ARequestThatPostsTheAwaitedSemaphoreIsServedAndEndsTheWait) {
    // An application thread needs the OS thread for the very thing the OS
    // thread is waiting for: it must be served, or both would hang.
    std::thread app([this] {
        ASSERT_EQ(vexDeviceInitTLS(), 0);
        uintptr_t p = reinterpret_cast<uintptr_t>(sem_);
        vexThreadRunOnOS(postSem, 2, static_cast<uint32_t>(p), static_cast<uint32_t>(p >> 16 >> 16));
        vexDeviceTermTLS();
    });
    EXPECT_EQ(vexThreadRunOnOSWait(sem_, 20000), 0);
    app.join();
}

// A request that itself waits on the OS thread (a suspend asked from inside
// one): the wait must not take the same request up again.
std::atomic<int32_t> g_WaitingRuns;
vexThreadSem_platform *g_WaitingSem;
uint32_t waitInsideARequest(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                            uint32_t, uint32_t, uint32_t) {
    ++g_WaitingRuns;
    return vexThreadRunOnOSWait(g_WaitingSem, 5000) == 0 ? 7u : 8u;
}

TEST_F(RunOnOSWait, ARequestThatWaitsOnTheOSThreadRunsOnce) {
    g_WaitingRuns = 0;
    g_WaitingSem = sem_;
    std::atomic<uint32_t> result{0};
    std::thread app([&result] {
        ASSERT_EQ(vexDeviceInitTLS(), 0);
        result = vexThreadRunOnOS(waitInsideARequest, 0);
        vexDeviceTermTLS();
    });
    std::thread poster([this] {
        ASSERT_TRUE(vextest::eventually([] { return g_WaitingRuns.load() > 0; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        vexThreadSemPost_platform(sem_);
    });
    for (int i = 0; i < 5000 && result.load() == 0; ++i) {
        vexThreadRunOnOSTick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    poster.join();
    app.join();
    EXPECT_EQ(g_WaitingRuns.load(), 1);
    EXPECT_EQ(result.load(), 7u) << "the wait ended at the post";
}

TEST_F(RunOnOSWait, AfterATimeOutLaterRequestsDoNotPostTheOldSemaphore) {
    EXPECT_EQ(vexThreadRunOnOSWait(sem_, 10), 1);
    std::atomic<bool> served{false};
    std::thread app([&served] {
        ASSERT_EQ(vexDeviceInitTLS(), 0);
        vexThreadRunOnOS(sum12, 1, 1u);
        served = true;
        vexDeviceTermTLS();
    });
    ASSERT_TRUE(eventually([&served] {
        vexThreadRunOnOSTick();
        return served.load();
    }));
    app.join();
    int32_t count = -1;
    vexThreadSemGetValue_platform(sem_, &count);
    EXPECT_EQ(count, 0);
}

// Holds the first requester that finds the OS thread waiting, between its
// reading of the wake semaphore and its post, until the test lets it go.
struct WakeSeamHold {
    std::atomic<bool> held{false}, release{false};
};
WakeSeamHold *g_Hold;

void holdAtWakePost(vexThreadSem_platform *wake) {
    if (!wake || g_Hold->held.exchange(true)) return;
    while (!g_Hold->release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::atomic<int32_t> g_Served;
uint32_t countServed(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                     uint32_t, uint32_t, uint32_t) {
    return static_cast<uint32_t>(++g_Served);
}

TEST_F(RunOnOSWait, ARequesterThatReadTheWakeLateLeavesNoCountBehind) {
    WakeSeamHold hold;
    g_Hold = &hold;
    g_Served = 0;
    g_RunOnOSWakeSeam = holdAtWakePost;
    std::atomic<bool> waitEnded{false};
    // Requests until one finds the wait set up; the ones before it are served
    // as the wait begins.
    std::thread app([&hold] {
        ASSERT_EQ(vexDeviceInitTLS(), 0);
        while (!hold.held.load()) vexThreadRunOnOS(countServed, 0);
        vexDeviceTermTLS();
    });
    std::thread events([this, &hold, &waitEnded] {
        ASSERT_TRUE(eventually([&hold] { return hold.held.load(); }));
        // The held request is served through its slot ...
        int32_t before = g_Served.load();
        vexThreadSemPost_platform(sem_);
        ASSERT_TRUE(eventually([before] { return g_Served.load() > before; }));
        // ... and then the awaited post ends the wait while the requester has
        // still to post the semaphore it read.
        vexThreadSemPost_platform(sem_);
        for (int i = 0; i < 300 && !waitEnded.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        hold.release = true;
    });
    EXPECT_EQ(vexThreadRunOnOSWait(sem_, 20000), 0);
    waitEnded = true;
    events.join();
    app.join();
    g_RunOnOSWakeSeam = nullptr;
    // A count left here would end the next wait on this semaphore at once.
    int32_t count = -1;
    vexThreadSemGetValue_platform(sem_, &count);
    EXPECT_EQ(count, 0);
}

}  // namespace

namespace {

uint32_t failOnOS(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                  uint32_t, uint32_t) {
    vexErrorSet_internal(VEX_MODULE_SURFACE, 6, 1);
    return 7;
}

TEST_F(OSLoop, AnErrorRaisedOnTheOSThreadReachesTheRequester) {
    ASSERT_EQ(vexDeviceInitTLS(), 0);
    vexErrorEnable();
    EXPECT_EQ(vexThreadRunOnOS(failOnOS, 0), 7u);
    EXPECT_EQ(vexSurfaceGetError(), 6);
    // Handed over once, not again with the next request.
    EXPECT_EQ(vexThreadRunOnOS(sum12, 1, 1u), 1u);
    EXPECT_EQ(vexSurfaceGetError(), 0);
    vexErrorDisable();
}

}  // namespace
