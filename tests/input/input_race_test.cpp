// Keys and touches from the OS thread's loop while the application thread
// updates and reads: every transition reaches the application as one event,
// in order, and the last frame agrees with the last event. Run under
// ThreadSanitizer too, where any unguarded shared state is a failure.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "display/surface.h"
#include "exec/global_lock.h"
#include "exports_decl.h"
#include "platform/services/fake/events_fake.h"
#include "support/app_thread_scope.h"
#include "support/os_loop_fixture.h"

namespace {

constexpr int32_t kPairs = 100000;
// Touch positions go round a row of the window: the primary pointer holds
// 16-bit positions.
constexpr int32_t kWidth = 1000;
int32_t touchXFor(int32_t i) { return i % kWidth + 1; }
constexpr int32_t kKeyA = 23;

struct Seen {
    std::vector<int32_t> keyPressed;  // the pressed flag of each key event, in order
    std::vector<int32_t> touchX;      // x of each touch motion, in order
};
Seen g_seen;

int32_t VEX_PCS onKey(void *data, void *) {
    const int32_t *d = static_cast<const int32_t *>(data);
    if (d[0] == kKeyA) g_seen.keyPressed.push_back(d[1]);
    return 0;
}

int32_t VEX_PCS onTouchMove(void *data, void *) {
    g_seen.touchX.push_back(static_cast<const int32_t *>(data)[1]);
    return 0;
}

vexEvent key(bool down) {
    vexEvent e{};
    e.kind = VEX_EVENT_KEY;
    e.id = 'a';
    e.flags = down ? 1 : 0;
    return e;
}

vexEvent touchMove(int32_t x) {
    vexEvent e{};
    e.kind = VEX_EVENT_TOUCH;
    e.code = 1;
    e.id = 5;
    e.x = x;
    e.y = 7;
    return e;
}

class InputRace : public vextest::OSLoopTest {};

TEST_F(InputRace, EveryTransitionArrivesOnceAndInOrderWhileTheApplicationPolls) {
    g_seen = {};
    vextest::AppThreadScope app;
    ASSERT_EQ(vexDeviceInit(VEX_BIT_KEYBOARD | VEX_BIT_POINTER), 0);
    // A window buffer for positions to land in.
    vexSurfaceGlobals.device.width = kWidth + 1;
    vexSurfaceGlobals.device.height = 16;
    ASSERT_EQ(vexKeyboardRegister(0, onKey, nullptr), 0);
    ASSERT_EQ(vexPointerRegister(3, onTouchMove, nullptr), 0);

    std::atomic<bool> injected{false};
    std::thread feeder([&injected] {
        for (int32_t i = 1; i <= kPairs; ++i) {
            vexEventsFakePush(key(true));
            vexEventsFakePush(key(false));
            vexEventsFakePush(touchMove(touchXFor(i)));
        }
        injected = true;
    });

    // The application's frames: update, read, take the events.
    const auto allSeen = [&] {
        return g_seen.keyPressed.size() == 2u * kPairs && g_seen.touchX.size() == static_cast<size_t>(kPairs);
    };
    // A lost or doubled event would leave the frames running for ever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!(injected.load() && allSeen())) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << g_seen.keyPressed.size() << " key events and " << g_seen.touchX.size()
                          << " touch moves arrived";
            break;
        }
        vexGlobalLock();
        vexKeyboardUpdate();
        vexPointerUpdate();
        const int32_t state = vexKeyboardGetState(kKeyA);
        EXPECT_LE(state, 7);
        const int32_t x = vexPointerGetTouchX(0);
        EXPECT_TRUE(x >= 0 && x <= kWidth) << x;
        vexCallbacksDispatch();
        vexGlobalUnlock();
        if (injected.load() && !allSeen()) std::this_thread::yield();
    }
    feeder.join();
    ASSERT_TRUE(allSeen());

    for (size_t i = 0; i < g_seen.keyPressed.size(); ++i)
        ASSERT_EQ(g_seen.keyPressed[i], i % 2 == 0 ? 1 : 0) << "key event " << i;
    for (size_t i = 0; i < g_seen.touchX.size(); ++i)
        ASSERT_EQ(g_seen.touchX[i], touchXFor(static_cast<int32_t>(i) + 1)) << "touch motion " << i;

    // The last frame: the key is up, the touch where it last moved.
    vexGlobalLock();
    vexKeyboardUpdate();
    vexPointerUpdate();
    EXPECT_EQ(vexKeyboardGetState(kKeyA) & 1, 0);
    EXPECT_EQ(vexPointerGetTouchX(0), touchXFor(kPairs));
    EXPECT_EQ(vexPointerGetTouchY(0), 7);
    vexGlobalUnlock();
}

}  // namespace
