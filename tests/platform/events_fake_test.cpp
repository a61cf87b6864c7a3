/*
 * The tests script the fake through the vexEventsFake functions (queue an event, lose wakes, fail
 * the next open or wait) and observe it through the backend's open, wait, postWake and close. A
 * wait gives 1 with an event, 0 when the time runs out and -1 on failure or once closed. The
 * fake's state outlives a single test, so the fixture resets it before opening and after closing.
 * Several tests run a second thread against a wait and must join it before they return.
 */
#include "platform/services/fake/events_fake.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

// Only to end a wait that would otherwise hang a broken build; no test
// expects to reach it.
constexpr int32_t kHangGuardMs = 30000;

class FakeEvents : public ::testing::Test {
protected:
    void SetUp() override {
        vexEventsFakeReset();
        be = vexEventsFake();
        ASSERT_EQ(be->open(), 0);
    }
    void TearDown() override {
        // CloseEndsAWaitInProgress arrives here already closed, so close has to accept a second
        // call.
        be->close();
        vexEventsFakeReset();
    }
    const vexEventsBackend *be = nullptr;
};

TEST_F(FakeEvents, DeliversPushedEventsInOrderThenTimesOutAndRecordsEveryTimeout) {
    int windowTag = 0;
    vexEvent key{};
    key.kind = VEX_EVENT_KEY;
    key.id = 0x61;
    key.flags = 1;
    vexEvent close{};
    close.kind = VEX_EVENT_WINDOW_CLOSE;
    close.window = &windowTag;
    vexEvent accel{};
    accel.kind = VEX_EVENT_ACCELEROMETER;
    accel.ax = -0.5f;
    accel.az = 1.0f;
    vexEventsFakePush(key);
    vexEventsFakePush(close);
    vexEventsFakePush(accel);

    vexEvent got{};
    ASSERT_EQ(be->wait(&got, 25), 1);
    EXPECT_EQ(got.kind, VEX_EVENT_KEY);
    EXPECT_EQ(got.id, 0x61);
    EXPECT_EQ(got.flags, 1);
    ASSERT_EQ(be->wait(&got, 25), 1);
    EXPECT_EQ(got.kind, VEX_EVENT_WINDOW_CLOSE);
    EXPECT_EQ(got.window, &windowTag);
    // The third event is still queued, so even -1 returns with it; the queue is then empty and the
    // next two waits give 0.
    ASSERT_EQ(be->wait(&got, -1), 1);
    EXPECT_EQ(got.kind, VEX_EVENT_ACCELEROMETER);
    EXPECT_EQ(got.ax, -0.5f);
    EXPECT_EQ(got.az, 1.0f);
    EXPECT_EQ(be->wait(&got, 0), 0);
    EXPECT_EQ(be->wait(&got, 1), 0);

    // A time-out is recorded for each wait in call order, also when an event was ready and no time
    // passed.
    EXPECT_EQ(vexEventsFakeTimeouts(), (std::vector<int32_t>{25, 25, -1, 0, 1}));
}

TEST_F(FakeEvents, WakeFromAnotherThreadEndsAWait) {
    std::thread poster([this] { EXPECT_EQ(be->postWake(7), 0); });
    vexEvent got{};
    // EXPECT rather than ASSERT: a fatal failure would return before the join, and destroying a
    // joinable std::thread terminates the process.
    EXPECT_EQ(be->wait(&got, kHangGuardMs), 1);
    poster.join();
    EXPECT_EQ(got.kind, VEX_EVENT_WAKE);
    EXPECT_EQ(got.code, 7);
}

TEST_F(FakeEvents, LostWakesSucceedButDeliverNothingUntilTheCountIsSpent) {
    vexEventsFakeLoseWakes(2);
    EXPECT_EQ(be->postWake(1), 0);
    EXPECT_EQ(be->postWake(2), 0);
    EXPECT_EQ(be->postWake(3), 0);
    vexEvent got{};
    ASSERT_EQ(be->wait(&got, 0), 1);
    EXPECT_EQ(got.code, 3);
    EXPECT_EQ(be->wait(&got, 0), 0);
}

TEST_F(FakeEvents, AFailedWaitKeepsQueuedEventsForTheNextOne) {
    vexEvent touch{};
    touch.kind = VEX_EVENT_TOUCH;
    touch.code = 1;
    touch.id = 4;
    touch.x = 100;
    touch.y = 200;
    vexEventsFakePush(touch);
    vexEventsFakeFailNextWait();
    vexEvent got{};
    EXPECT_EQ(be->wait(&got, 25), -1);
    ASSERT_EQ(be->wait(&got, 25), 1);
    EXPECT_EQ(got.kind, VEX_EVENT_TOUCH);
    EXPECT_EQ(got.id, 4);
    EXPECT_EQ(got.x, 100);
    EXPECT_EQ(got.y, 200);
    // The failed wait is recorded too, hence two entries for one delivered event.
    EXPECT_EQ(vexEventsFakeTimeouts(), (std::vector<int32_t>{25, 25}));
}

TEST_F(FakeEvents, ClosedBackendRefusesWaitsAndWakesAndCanFailToOpen) {
    vexEventsFakePush(vexEvent{VEX_EVENT_EXIT_REQUEST, 0, 0, 0, 0, 0, 0, 0, 0, nullptr});
    be->close();
    vexEvent got{};
    EXPECT_EQ(be->wait(&got, 0), -1);
    EXPECT_EQ(be->postWake(1), 1);

    // The failure is used up by one open: the first gives 1 and leaves the backend closed, the
    // second succeeds.
    vexEventsFakeFailNextOpen();
    EXPECT_EQ(be->open(), 1);
    EXPECT_EQ(be->wait(&got, 0), -1);
    ASSERT_EQ(be->open(), 0);
    // The event pushed before the close is still there, and no wake was
    // queued while closed.
    ASSERT_EQ(be->wait(&got, 0), 1);
    EXPECT_EQ(got.kind, VEX_EVENT_EXIT_REQUEST);
    EXPECT_EQ(be->wait(&got, 0), 0);
}

TEST_F(FakeEvents, CloseEndsAWaitInProgress) {
    std::thread closer([this] { be->close(); });
    vexEvent got{};
    // Either the close came first or it woke the wait: both end in -1.
    EXPECT_EQ(be->wait(&got, kHangGuardMs), -1);
    closer.join();
}

// The shape of the real loop: one thread waits with the loop's time-out while
// others post wake-ups; every wake arrives exactly once and the record of
// time-outs is readable once the loop has ended.
TEST_F(FakeEvents, ManyPostersOneWaiterLoseNothing) {
    constexpr int kPosters = 4;
    constexpr int kEach = 200;
    // A multiset keeps duplicates, so a wake delivered twice shows as a count of 2. Only the loop
    // thread touches it until the join.
    std::multiset<int32_t> codes;
    int32_t lastResult = 0;
    std::thread loop([&] {
        vexEvent got{};
        while (codes.size() < kPosters * kEach) {
            lastResult = be->wait(&got, kHangGuardMs);
            if (lastResult != 1) return;
            codes.insert(got.code);
        }
    });
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([this, p] {
            // Each poster has its own range of codes: poster 2 sends 400 to 599, and the four
            // together cover 0 to 799 once each.
            for (int i = 0; i < kEach; ++i) EXPECT_EQ(be->postWake(p * kEach + i), 0);
        });
    }
    for (std::thread &t : posters) t.join();
    loop.join();

    ASSERT_EQ(lastResult, 1);
    ASSERT_EQ(codes.size(), size_t{kPosters * kEach});
    for (int32_t c = 0; c < kPosters * kEach; ++c) EXPECT_EQ(codes.count(c), 1u) << c;
    std::vector<int32_t> timeouts = vexEventsFakeTimeouts();
    // 800 wakes took exactly 800 waits, so none were merged.
    EXPECT_EQ(timeouts.size(), size_t{kPosters * kEach});
    for (int32_t t : timeouts) EXPECT_EQ(t, kHangGuardMs);
}

}  // namespace
