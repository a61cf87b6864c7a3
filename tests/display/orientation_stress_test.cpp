// A hundred turns of the device and a run of focus losses, mixed and at
// random spacing, while the application draws straight into the window's
// buffer and shows in a loop. A buffer a quarter turn replaced is made
// inaccessible by the fake once the application has taken the new one, so a
// late write into it faults; no wait of the handshake may reach its bound.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "orientation_fixture.h"

namespace {

using orientation_test::OrientationTest;
using vextest::event;

constexpr int32_t kTurns = 100;
constexpr int32_t kFlaps = 40;

class OrientationStress : public OrientationTest {};

TEST_F(OrientationStress, TurnsAndFocusFlapsWhileTheApplicationDrawsIntoTheWindow) {
    start(nullptr, 0, 96, 48);
    ASSERT_EQ(vexSurfaceSetup(VEX_PIXEL_ARGB8888, 0, nullptr, 0), 0);
    ASSERT_EQ(vexSurfacePtr(), windowBuffer().data);

    // A hang would leave nothing to report: say so and stop.
    std::mutex m;
    std::condition_variable cv;
    bool finished = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> hold(m);
        if (!cv.wait_for(hold, std::chrono::seconds(150), [&] { return finished; })) {
            std::fprintf(stderr, "orientation stress: hung\n");
            std::abort();
        }
    });

    std::atomic<bool> userDone{false};
    std::atomic<int32_t> quarterTurns{0};
    int32_t angle = 0;  // where the user leaves the device, read after the join
    std::thread user([&] {
        std::mt19937 random(2024);
        std::uniform_int_distribution<int> spacing(0, 12), kind(0, kTurns + kFlaps - 1), by(1, 3);
        int32_t turnsLeft = kTurns, flapsLeft = kFlaps;
        auto pause = [&] { std::this_thread::sleep_for(std::chrono::milliseconds(spacing(random))); };
        while (turnsLeft + flapsLeft > 0) {
            const bool turn = flapsLeft == 0 || (turnsLeft > 0 && kind(random) < kTurns);
            if (turn) {
                const int32_t step = by(random) * 90;
                angle = (angle + step) % 360;
                if (step != 180) ++quarterTurns;
                OrientationTest::turn(angle);
                --turnsLeft;
            } else {
                vexEventsFakePush(event(VEX_EVENT_FOCUS, 0));
                pause();
                vexEventsFakePush(event(VEX_EVENT_FOCUS, 1));
                --flapsLeft;
            }
            pause();
        }
        userDone = true;
    });

    // The application's main loop: every pixel of its surface drawn, shown,
    // and a yield.
    uint8_t shade = 0x10;
    int32_t shows = 0;
    auto frame = [&] {
        paint(shade);
        shade = shade >= 0x70 ? 0x10 : shade + 1;
        vexSurfaceShow();
        ++shows;
        vexDeviceYield(10);
    };
    while (!userDone.load()) frame();
    user.join();
    // The last events served and the last size taken.
    const auto settled = [&] {
        return vexWindowFakeRotation() == angle && screenAngle() == angle &&
               counts_.glUnpauses.load() == quarterTurns.load() &&
               counts_.deviceUnpauses.load() == counts_.devicePauses.load() &&
               vexDeviceGlobals.suspendSignalled.load() == 0;
    };
    for (int i = 0; i < 2000 && !settled(); ++i) frame();
    frame();
    frame();
    {
        std::lock_guard<std::mutex> hold(m);
        finished = true;
    }
    cv.notify_one();
    watchdog.join();

    EXPECT_TRUE(settled()) << "rotation " << vexWindowFakeRotation() << ", wanted " << angle;
    EXPECT_EQ(g_vexHandshakeTimeouts.load(), 0) << "a wait of the handshake ran to its bound";
    // Every quarter turn parked the application once, quietly.
    EXPECT_EQ(counts_.glPauses.load(), quarterTurns.load());
    EXPECT_EQ(counts_.glUnpauses.load(), quarterTurns.load());
    EXPECT_LE(counts_.media.load(), 2 * 3 * counts_.devicePauses.load()) << "media hooks outside the focus losses";
    EXPECT_EQ(vexDeviceGlobals.quietSuspend.load(), 0);
    EXPECT_EQ(g_vexGLSuspendWithApp.load(), 0);
    // The application ended on the window's current buffer, at its size.
    const vexWindowBuffer b = windowBuffer();
    const bool across = angle == 90 || angle == 270;
    EXPECT_EQ(b.width, across ? 48 : 96);
    EXPECT_EQ(b.height, across ? 96 : 48);
    EXPECT_EQ(vexSurfacePtr(), b.data);
    EXPECT_EQ(vexSurfaceGlobals.app.width, b.width);
    EXPECT_EQ(vexSurfaceGlobals.app.height, b.height);
    EXPECT_EQ(vexWindowFakeReplacedBuffers(), 0);
    EXPECT_GT(shows, kTurns);
}

}  // namespace
