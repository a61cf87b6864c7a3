// Timers on a clock the tests move: the order timers fire in, the time to
// the next one at the edges of 32 bits, the errors, the clocks and the local
// time offset; and timers firing in their own thread's yields.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/error_slots.h"
#include "device/device.h"
#include "device/modules.h"
#include "exec/thread_core_fixture.h"
#include "exec/timer.h"
#include "exports_decl.h"
#include "loader/exec.h"
#include "support/runtime_fixture.h"

namespace {

// Far beyond 32 bits, so that nothing passes that only holds near zero.
constexpr int64_t kBase = 7'000'000'000'000;
std::atomic<int64_t> g_Now{kBase};
int64_t fakeClock() { return g_Now.load(); }

// What the callbacks saw, in order: "A1" is callback A with user data 1.
std::string g_Fired;
// Entries are joined by single spaces, so a tick that fires A1 and then B2 leaves exactly "A1 B2".
// A non-null event adds "(event!)", which no expected text contains, so the same comparison checks
// that the event is null.
void fired(char name, void *event, void *user) {
    if (!g_Fired.empty()) g_Fired += ' ';
    g_Fired += name;
    g_Fired += std::to_string(reinterpret_cast<uintptr_t>(user));
    if (event) g_Fired += "(event!)";
}
VEX_PCS int32_t cbA(void *e, void *u) { return fired('A', e, u), 0; }
VEX_PCS int32_t cbB(void *e, void *u) { return fired('B', e, u), 0; }
VEX_PCS int32_t cbC(void *e, void *u) { return fired('C', e, u), 0; }
// Set A (user + 1) now, or a millisecond from now.
VEX_PCS int32_t cbD(void *e, void *u) {
    fired('D', e, u);
    // The user data is a number carried in a pointer, and stepping a char pointer adds exactly
    // one, so D1 sets A2.
    vexTimerSetTimer(0, cbA, static_cast<char *>(u) + 1);
    return 0;
}
VEX_PCS int32_t cbE(void *e, void *u) {
    fired('E', e, u);
    vexTimerSetTimer(1, cbA, static_cast<char *>(u) + 1);
    return 0;
}

void *user(uintptr_t n) { return reinterpret_cast<void *>(n); }

class TimerTest : public RuntimeTest {
protected:
    // The clock must be in place before the timer module starts, because the module takes the
    // loader's start time from it, and TheLoaderClockCountsFromTheLoadersStart expects that to be
    // kBase. Starting the module also gives the calling thread its timer list.
    void SetUp() override {
        RuntimeTest::SetUp();
        g_Now = kBase;
        vexTimerSetClockSource(fakeClock);
        g_Fired.clear();
        ASSERT_EQ(vexDeviceInit(VEX_BIT_TIMER), 0);
        ASSERT_TRUE(vexDeviceIsInitialised(VEX_BIT_TIMER));
        ASSERT_EQ(vexDeviceInitTLS(), 0);
        vexErrorEnable();
    }
    void TearDown() override {
        vexErrorDisable();
        RuntimeTest::TearDown();
        vexTimerSetClockSource(nullptr);
    }
    static int64_t now() { return vexTimerGetMs_internal(); }
    static void expectError(int32_t code) {
        EXPECT_EQ(vexDeviceGetTLS()->errorPriority[VEX_MODULE_TIMER], 1);
        EXPECT_EQ(vexTimerGetError(), code);
    }
};

// Each case is a small script run against a fresh list. A tick compares the whole of g_Fired, so a
// missing, extra, repeated or misplaced timer shows up alike.
TEST_F(TimerTest, TimersFireInDueOrderAndSayWhenTheNextIsDue) {
    const vexCallback A = cbA, B = cbB, C = cbC, D = cbD, E = cbE;
    enum Op : char { Set = 's', Cancel = 'c', Advance = 'a', Tick = 't', Next = 'n' };
    struct Step {
        Op op;
        int64_t n = 0;  // ms to set or advance, or the expected time to the next
        vexCallback fn = nullptr;
        uintptr_t user = 0;
        const char *fired = "";  // what a tick fires
    };
    auto set = [](int64_t ms, vexCallback fn, uintptr_t u) { return Step{Set, ms, fn, u}; };
    auto cancel = [](vexCallback fn, uintptr_t u) { return Step{Cancel, 0, fn, u}; };
    auto advance = [](int64_t ms) { return Step{Advance, ms}; };
    auto tick = [](const char *f) { return Step{Tick, 0, nullptr, 0, f}; };
    auto next = [](int64_t ms) { return Step{Next, ms}; };
    // The answer both for an empty list and for a timer too far ahead for a positive 32-bit
    // number. In the 2^31 case A is set 0xFFFFFFFF ahead and reads as this; once the clock has
    // moved 0x80000000, exactly 0x7FFFFFFF remain. An overdue timer reads 0, not a negative time:
    // 10 ms set and 15 passed gives 0.
    const int64_t kNone = 0x7FFFFFFF;
    const struct {
        const char *name;
        std::vector<Step> steps;
    } cases[] = {
        {"none pending, then one for now fires at the next tick",
         {next(kNone), tick(""), set(0, A, 1), next(0), tick("A1"), tick(""), next(kNone)}},
        {"setting the same timer again moves it",
         {set(10, A, 1), set(30, A, 1), advance(10), tick(""), next(20), advance(20), tick("A1"), tick("")}},
        {"the same fn with other user data is another timer",
         {set(10, A, 1), set(20, A, 2), advance(20), tick("A1 A2")}},
        {"equal due times fire in the order set",
         {set(5, A, 1), set(5, B, 2), set(5, C, 3), set(5, A, 4), advance(5), tick("A1 B2 C3 A4")}},
        {"due order whatever the order set",
         {set(30, A, 1), set(10, B, 2), set(20, C, 3), set(10, A, 4), advance(30), tick("B2 A4 C3 A1")}},
        {"only what is due fires", {set(10, A, 1), set(11, B, 2), advance(10), tick("A1"), next(1)}},
        {"not due yet, then overdue", {set(10, A, 1), advance(9), tick(""), next(1), advance(6), next(0), tick("A1")}},
        {"more than 2^31 ms away is far ahead, not past",
         {set(0xFFFFFFFF, A, 1), next(kNone), set(0x80000000, B, 2), next(kNone), set(0x7FFFFFFE, C, 3),
          next(0x7FFFFFFE), advance(0x7FFFFFFE), tick("C3"), next(2), advance(2), tick("B2"), next(0x7FFFFFFF),
          advance(0x7FFFFFFE), tick(""), next(1), advance(1), tick("A1")}},
        {"cancelling takes out the matching timer only",
         {set(10, A, 1), set(10, A, 2), set(10, B, 1), cancel(A, 1), advance(10), tick("A2 B1")}},
        {"a timer a callback sets for now fires in the same tick, after those due already",
         {set(5, D, 1), set(5, B, 7), advance(5), tick("D1 B7 A2"), next(kNone)}},
        {"one a callback sets for later waits", {set(0, E, 1), tick("E1"), next(1), advance(1), tick("A2")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        vexDeviceTerminate(VEX_BIT_TIMER);  // a fresh list for each case
        ASSERT_EQ(vexDeviceInit(VEX_BIT_TIMER), 0);
        int i = 0;
        for (const Step &s : c.steps) {
            SCOPED_TRACE(::testing::Message() << "step " << i++ << " '" << static_cast<char>(s.op) << "'");
            switch (s.op) {
            case Set:
                EXPECT_EQ(vexTimerSetTimer(static_cast<uint32_t>(s.n), s.fn, user(s.user)), 0);
                break;
            case Cancel:
                EXPECT_EQ(vexTimerCancelTimer(s.fn, user(s.user)), 0);
                break;
            case Advance:
                g_Now += s.n;
                break;
            case Tick:
                // Cleared before each tick so that the text holds this tick alone; a second tick
                // expecting "" then proves that a timer fires once and is gone.
                g_Fired.clear();
                vexTimerTick(now());
                EXPECT_EQ(g_Fired, s.fired);
                break;
            case Next:
                EXPECT_EQ(vexTimerGetTimeToNextActivation(now()), s.n);
                break;
            }
        }
    }
}

TEST_F(TimerTest, BadInputGivesItsError) {
    const struct {
        const char *name;
        int64_t (*call)();
        int64_t result;
        int32_t code;
    } cases[] = {
        {"set with a null function", [] { return int64_t{vexTimerSetTimer(10, nullptr, user(1))}; }, 1, 1},
        {"cancel with a null function", [] { return int64_t{vexTimerCancelTimer(nullptr, user(1))}; }, 1, 1},
        {"cancel what was never set", [] { return int64_t{vexTimerCancelTimer(cbA, user(1))}; }, 1, 4},
        {"cancel with other user data", [] {
             // The function matches but the user data does not. A timer is known by both together,
             // so the cancel finds nothing and gives code 4, as for a timer never set.
             vexTimerSetTimer(10, cbA, user(1));
             return int64_t{vexTimerCancelTimer(cbA, user(2))};
         }, 1, 4},
        {"property 1", [] { return int64_t{vexTimerGetInt(1)}; }, -1, 1},
        {"property -1", [] { return int64_t{vexTimerGetInt(-1)}; }, -1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        vexTimerGetError();
        EXPECT_EQ(c.call(), c.result);
        expectError(c.code);
    }
}

TEST_F(TimerTest, AThirtyThirdTimerIsRefusedAndThePendingOnesStay) {
    // Later timers get shorter delays, so the list fills against its due order: user 0 is due
    // after 40 ms and user 31 after 9. The refused timer would have been due before them all.
    for (uintptr_t u = 0; u < 32; ++u) ASSERT_EQ(vexTimerSetTimer(static_cast<uint32_t>(40 - u), cbA, user(u)), 0);
    EXPECT_EQ(vexTimerSetTimer(1, cbB, user(99)), 1);
    expectError(2);
    // Moving one that is pending needs no new entry.
    EXPECT_EQ(vexTimerSetTimer(100, cbA, user(0)), 0);
    // At 100 ms all thirty-two are due. Users 31 down to 1 come first, at 9 to 39 ms, and user 0
    // last because it was moved from 40 to 100.
    g_Now += 100;
    vexTimerTick(now());
    std::string want;
    for (uintptr_t u = 31; u >= 1; --u) want += "A" + std::to_string(u) + " ";
    EXPECT_EQ(g_Fired, want + "A0");
}

TEST_F(TimerTest, WithoutATimerListTimersAreUnavailable) {
    // A thread that registered while the module was down has no list.
    std::thread([] {
        // This call alone gives no timer list; ATimerFiresOnlyOnTheThreadThatSetIt adds
        // vexTimerInitTLS to get one. Setting and cancelling then fail with code 5 although the
        // module is running.
        ASSERT_EQ(vexDeviceInitTLS(), 0);
        vexErrorEnable();
        EXPECT_EQ(vexTimerSetTimer(0, cbA, user(1)), 1);
        expectError(5);
        EXPECT_EQ(vexTimerCancelTimer(cbA, user(1)), 1);
        expectError(5);
        vexDeviceTermTLS();
    }).join();

    // Still pending when the module ends. Cancelling it afterwards gives code 5 rather than 4,
    // since there is no list to search.
    ASSERT_EQ(vexTimerSetTimer(0, cbA, user(2)), 0);
    vexDeviceTerminate(VEX_BIT_TIMER);
    EXPECT_EQ(vexTimerSetTimer(0, cbA, user(3)), 1);
    expectError(5);
    EXPECT_EQ(vexTimerCancelTimer(cbA, user(2)), 1);
    expectError(5);
    // -1 with an error is kept apart from 0x7FFFFFFF, which an existing but empty list gives.
    EXPECT_EQ(vexTimerGetTimeToNextActivation(now()), -1);
    expectError(5);
    vexTimerTick(now() + 1000);
    EXPECT_EQ(g_Fired, "") << "pending timers end with the module";
}

TEST_F(TimerTest, ATimerFiresOnlyOnTheThreadThatSetIt) {
    ASSERT_EQ(vexTimerSetTimer(0, cbA, user(1)), 0);
    std::thread([] {
        ASSERT_EQ(vexDeviceInitTLS(), 0);
        ASSERT_EQ(vexTimerInitTLS(), 0);
        // The main thread's A1 is due already, so an empty result means that the tick looks at the
        // calling thread's list. g_Fired needs no lock, because the main thread waits in join
        // until this one ends.
        vexTimerTick(now());
        EXPECT_EQ(g_Fired, "");
        EXPECT_EQ(vexTimerGetTimeToNextActivation(now()), kVexTimerNone);
        ASSERT_EQ(vexTimerSetTimer(0, cbB, user(2)), 0);
        vexTimerTick(now());
        EXPECT_EQ(g_Fired, "B2");
        ASSERT_EQ(vexTimerSetTimer(5, cbB, user(3)), 0);  // dropped with its thread's list
        vexTimerTermTLS();
        vexDeviceTermTLS();
    }).join();
    g_Fired.clear();
    // Ten milliseconds on, B3 would be due as well if it had outlived its thread or landed in a
    // shared list.
    vexTimerTick(now() + 10);
    EXPECT_EQ(g_Fired, "A1");
}

TEST_F(TimerTest, TheLoaderClockCountsFromTheLoadersStart) {
    EXPECT_EQ(vexExecGlobals.loaderStartTime, kBase);
    EXPECT_EQ(vexTimerGetMs(), 0);
    g_Now += 0x123456789;
    EXPECT_EQ(vexTimerGetMs(), 0x123456789);
    EXPECT_EQ(vexTimerGetUST(), 0x123456789);
    // The next image's timer module counts on from the same start, and says
    // so to the yield's marks.
    vexDeviceTerminate(VEX_BIT_TIMER);
    ASSERT_EQ(vexDeviceInit(VEX_BIT_TIMER), 0);
    EXPECT_EQ(vexTimerGetMs(), 0x123456789);
    EXPECT_EQ(vexDeviceGlobals.lastTickTime, 0x123456789);
    EXPECT_EQ(vexDeviceGlobals.lastYieldTime, 0x123456789);

    // On the real clock: near zero when the loader starts.
    vexDeviceTerminate(VEX_BIT_TIMER);
    vexTimerSetClockSource(nullptr);
    // A start time of zero makes the next start of the module take a new one from the clock now in
    // force. Left at kBase, the count would run from the fake clock's time.
    vexExecGlobals.loaderStartTime = 0;
    ASSERT_EQ(vexDeviceInit(VEX_BIT_TIMER), 0);
    int64_t first = vexTimerGetMs();
    EXPECT_GE(first, 0);
    EXPECT_LT(first, 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(vexTimerGetMs() - first, 19);
}

TEST_F(TimerTest, TheClockResolutionIsAtLeastOneWholeMillisecond) {
    // Linux's monotonic clock has a resolution of nanoseconds.
    EXPECT_GE(vexTimerGetInt(0), 1);
    // Rounded up to whole milliseconds and never below 1: one nanosecond over a millisecond gives
    // 2, while 0 and 1 ns both give 1. Seconds are added in, so 3 s and 500000000 ns make 3500.
    const struct {
        int64_t seconds, nanoseconds;
        int32_t ms;
    } cases[] = {{0, 0, 1}, {0, 1, 1}, {0, 1000000, 1}, {0, 1000001, 2}, {0, 10000000, 10}, {3, 500000000, 3500}};
    for (const auto &c : cases) EXPECT_EQ(vexTimerResolutionMs(c.seconds, c.nanoseconds), c.ms) << c.nanoseconds;
}

TEST_F(TimerTest, UTCIsTheWallClockInMilliseconds) {
    // time() gives whole seconds, so this may lie up to a second behind: at 10.9 s it is 10000
    // while the clock says 10900. The bound of 2000 leaves another second for a slow run.
    const int64_t before = static_cast<int64_t>(time(nullptr)) * 1000;
    const int64_t utc = vexTimerGetUTC();
    EXPECT_GE(utc, before);
    EXPECT_LT(utc, before + 2000);
}

TEST_F(TimerTest, TheLocalTimeOffsetFollowsTheZoneAndItsSummerTime) {
    const char *old = getenv("TZ");
    const std::string saved = old ? old : "";
    // Central European time, without the zone database.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    const int64_t winter = 1705320000000;  // 2024-01-15 12:00 UTC
    const int64_t summer = 1721044800000;  // 2024-07-15 12:00 UTC
    // Read before the zone changes to UTC. It is 3600000 or 7200000 depending on the season in
    // which the test runs, so it is not written as a constant.
    const int64_t present = vexTimerGetLocaltimeOffset_platform(nullptr);

    // With image version 4.33 the offset belongs to the time passed in; with 4.32, below, winter
    // and summer get the same one.
    vexDeviceGlobals.imageMajor = 4;
    vexDeviceGlobals.imageMinor = 33;
    EXPECT_EQ(vexTimerGetLocaltimeOffset(&winter), 3600000);
    EXPECT_EQ(vexTimerGetLocaltimeOffset(&summer), 7200000);

    // Older applications get the present offset, read at most once a second.
    vexDeviceGlobals.imageMinor = 32;
    EXPECT_EQ(vexTimerGetLocaltimeOffset(&winter), present);
    EXPECT_EQ(vexTimerGetLocaltimeOffset(&summer), present);
    setenv("TZ", "UTC0", 1);
    tzset();
    // The offset was cached at the present fake time. Exactly 1000 ms later it still counts; one
    // more millisecond and it is read again, which finds the UTC set above.
    g_Now += 1000;
    EXPECT_EQ(vexTimerGetLocaltimeOffset(nullptr), present) << "cached";
    g_Now += 1;
    EXPECT_EQ(vexTimerGetLocaltimeOffset(nullptr), 0);

    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// ---------------------------------------------------------------------------
// Threads of the application, on the real clock.

using namespace thread_test;

// The lock is needed because timers fire in whichever thread yields, main or worker. The thread id
// kept with each number is what the test later sorts them by.
struct Seen {
    std::mutex lock;
    std::vector<std::pair<uintptr_t, std::thread::id>> fired;
};
Seen g_Seen;

VEX_PCS int32_t record(void *, void *u) {
    std::lock_guard<std::mutex> hold(g_Seen.lock);
    g_Seen.fired.emplace_back(reinterpret_cast<uintptr_t>(u), std::this_thread::get_id());
    return 0;
}

size_t firedCount() {
    std::lock_guard<std::mutex> hold(g_Seen.lock);
    return g_Seen.fired.size();
}

// The real clock, held still while a worker sets its timers so that their
// due times are exactly the delays apart.
std::atomic<int64_t> g_HeldAt{0};
// Zero means not held. The value is loaded once, so that a release between the test and the return
// cannot hand out zero as the time.
int64_t holdableClock() {
    int64_t held = g_HeldAt.load();
    if (held) return held;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

VEX_PCS int32_t setAndYield(void *) {
    // Without the hold, a pause between the calls below could shift the due times against each
    // other. With it, 30, 10 and 20 count from one moment.
    g_HeldAt = holdableClock();
    locked([] {
        vexTimerSetTimer(30, record, user(3));
        vexTimerSetTimer(10, record, user(1));
        vexTimerSetTimer(20, record, user(2));
        return 0;
    });
    // Released before yielding, or time would stand still and no timer would become due.
    g_HeldAt = 0;
    for (int i = 0; i < 500 && firedCount() < 3; ++i) locked([] { return vexDeviceYield(20); });
    // One left pending goes with the thread's end.
    return locked([] { return vexTimerSetTimer(60000, record, user(4)); });
}

class TimerThreads : public ThreadCoreTest {
protected:
    void SetUp() override {
        g_HeldAt = 0;
        vexTimerSetClockSource(holdableClock);
        ThreadCoreTest::SetUp();
        ASSERT_EQ(vexDeviceInit(VEX_BIT_TIMER), 0);
        g_Seen.fired.clear();
    }
    void TearDown() override {
        ThreadCoreTest::TearDown();
        vexTimerSetClockSource(nullptr);
    }
};

TEST_F(TimerThreads, ATimerFiresInTheYieldOfTheThreadThatSetItInDueOrder) {
    ASSERT_EQ(vexTimerSetTimer(0, record, user(9)), 0);
    const int64_t live = g_osLive.load();
    const int32_t h = vexThreadCreate(setAndYield, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(h, 0);
    int32_t result = -1;
    ASSERT_EQ(vexThreadJoin(h, &result), 0);
    EXPECT_EQ(result, 0) << "the worker had a list of its own";
    EXPECT_EQ(g_osLive.load(), live) << "the worker's list goes with it";
    // The main thread's own timer fires in its own yield (the join may have
    // been one), never in the worker's.
    vexDeviceYield(15);
    std::vector<uintptr_t> worker, main;
    for (const auto &f : g_Seen.fired) (f.second == std::this_thread::get_id() ? main : worker).push_back(f.first);
    EXPECT_EQ(worker, (std::vector<uintptr_t>{1, 2, 3}));
    EXPECT_EQ(main, (std::vector<uintptr_t>{9}));
}

}  // namespace
