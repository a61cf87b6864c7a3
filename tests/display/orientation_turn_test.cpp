// The window turning while an application runs: quarter turns that hand the
// application a surface of the exchanged size, half turns that only turn the
// window, turns the lock refuses, a lock that turns the window, and a turn
// while the application is suspended.
#include <thread>

#include "orientation_fixture.h"

namespace {

using orientation_test::OrientationTest;
using vextest::event;
using vextest::eventually;

class Turn : public OrientationTest {};

// The one colour of the whole of the last frame posted (0xRRGGBB); -1 for
// none or more than one.
int32_t lastFrameColour() {
    const std::vector<vexWindowFakeFrame> frames = vexWindowFakeFrames();
    if (frames.empty()) return -1;
    const std::vector<uint8_t> rgb = vexWindowFakeFrameRGB(frames.back());
    if (rgb.size() < 3) return -1;
    for (size_t i = 3; i < rgb.size(); ++i)
        if (rgb[i] != rgb[i % 3]) return -1;
    return rgb[0] << 16 | rgb[1] << 8 | rgb[2];
}
bool lastFrameIs(uint8_t value) { return lastFrameColour() == (value << 16 | value << 8 | value); }

TEST_F(Turn, AQuarterTurnWhileRunningHandsTheApplicationTheExchangedSizeAtItsNextShow) {
    start(nullptr, 0, 64, 32);
    // Drawing straight into the window's buffer.
    ASSERT_EQ(vexSurfaceSetup(VEX_PIXEL_ARGB8888, 0, nullptr, 0), 0);
    ASSERT_EQ(vexSurfacePtr(), windowBuffer().data);
    paint(0x40);
    ASSERT_EQ(vexSurfaceShow(), 0);
    const vexWindowBuffer before = windowBuffer();
    const int32_t posts = vexWindowFakePosts();
    const size_t toldBefore = told();

    turn(90);
    EXPECT_TRUE(yieldUntil([&] { return told() > toldBefore && screenAngle() == 90; }));
    EXPECT_EQ(vexWindowFakeRotation(), 90);
    EXPECT_EQ(lastTold(), 90);
    const vexWindowBuffer after = windowBuffer();
    EXPECT_EQ(after.width, 32);
    EXPECT_EQ(after.height, 64);
    EXPECT_EQ(vexWindowFakeReplacedBuffers(), 1) << "the old buffer must stay until the size is applied";
    // Parked quietly: GL was told, the device's pause callbacks and the
    // media were not; and the handshake put everything back.
    EXPECT_EQ(counts_.glPauses.load(), 1);
    EXPECT_EQ(counts_.glUnpauses.load(), 1);
    EXPECT_EQ(counts_.devicePauses.load(), 0);
    EXPECT_EQ(counts_.deviceUnpauses.load(), 0);
    EXPECT_EQ(counts_.media.load(), 0);
    EXPECT_EQ(vexDeviceGlobals.quietSuspend.load(), 0);
    EXPECT_EQ(g_vexGLSuspendWithApp.load(), 0);
    EXPECT_EQ(g_vexHandshakeTimeouts.load(), 0);

    // Until its next show the application still draws into the old buffer.
    EXPECT_EQ(vexSurfacePtr(), before.data);
    paint(0x41);
    EXPECT_EQ(vexSurfaceShow(), 1);
    EXPECT_EQ(vexWindowFakePosts(), posts) << "the show that takes the new size posts nothing";
    ASSERT_EQ(counts_.sizes.load(), 1);
    EXPECT_EQ(counts_.size.sameSize, 0);
    EXPECT_EQ(counts_.size.width, 32);
    EXPECT_EQ(counts_.size.height, 64);
    EXPECT_EQ(counts_.size.pitch, after.stride);
    EXPECT_EQ(vexWindowFakeReplacedBuffers(), 0) << "the old buffer was not retired";

    EXPECT_EQ(vexSurfacePtr(), after.data);
    paint(0x42);
    EXPECT_EQ(vexSurfaceShow(), 0);
    ASSERT_EQ(vexWindowFakePosts(), posts + 1);
    const vexWindowFakeFrame frame = vexWindowFakeFrames().back();
    EXPECT_EQ(frame.width, 32);
    EXPECT_EQ(frame.height, 64);
    EXPECT_TRUE(lastFrameIs(0x42));
}

TEST_F(Turn, HalfTurnsAndRefusedTurnsLeaveTheBufferAsItIs) {
    start(nullptr, 0, 64, 32);
    const vexWindowBuffer buffer = windowBuffer();
    const vexSurfaceInfo app = vexSurfaceGlobals.app;
    const struct {
        const char *what;
        int32_t lock;
        bool running;
        int32_t angle;
        int32_t rotation;  // the window's, and the screen's angle, after
    } steps[] = {
        {"fixed landscape refuses a half turn", VEX_SURFACE_LOCK_FIXED_LANDSCAPE, true, 180, 0},
        {"landscape turns half", VEX_SURFACE_LOCK_LANDSCAPE, true, 180, 180},
        {"and back", VEX_SURFACE_LOCK_LANDSCAPE, true, 0, 0},
        {"landscape refuses a quarter", VEX_SURFACE_LOCK_LANDSCAPE, true, 270, 0},
        {"free, nothing running: no quarter turn", VEX_SURFACE_LOCK_FREE, false, 90, 0},
        {"free, nothing running: a half turn", VEX_SURFACE_LOCK_FREE, false, 180, 180},
        {"free, nothing running: no quarter turn from 180", VEX_SURFACE_LOCK_FREE, false, 270, 180},
        {"an angle that is no quarter is ignored", VEX_SURFACE_LOCK_FREE, true, 45, 180},
        {"as is one past a whole turn that is no quarter", VEX_SURFACE_LOCK_FREE, true, 450 + 1, 180},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_EQ(vexSurfaceSetInt(14, s.lock), 0);
        vexDeviceGlobals.appRunning = s.running ? 1 : 0;
        const size_t toldBefore = told();
        turn(s.angle);
        // An ignored angle is seen by what follows it: one turn to where the
        // screen stands, told once.
        const bool ignored = s.angle % 90 != 0;
        if (ignored) turn(s.rotation);
        // Carried out or refused, the device is told where the screen stands.
        ASSERT_TRUE(eventually([&] { return told() > toldBefore && screenAngle() == s.rotation; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(ignored ? 30 : 0));
        EXPECT_EQ(told(), toldBefore + 1);
        EXPECT_EQ(lastTold(), s.rotation);
        EXPECT_EQ(vexWindowFakeRotation(), s.rotation);
        const vexWindowBuffer now = windowBuffer();
        EXPECT_EQ(now.data, buffer.data);
        EXPECT_EQ(now.width, 64);
        EXPECT_EQ(now.height, 32);
        EXPECT_EQ(vexWindowFakeReplacedBuffers(), 0);
        EXPECT_EQ(vexSurfaceGlobals.pendingChange.load(), 0);
        EXPECT_EQ(vexSurfaceGlobals.app.data, app.data);
        EXPECT_EQ(vexSurfaceGlobals.app.width, app.width);
        EXPECT_EQ(vexSurfaceGlobals.device.data, buffer.data);
        EXPECT_EQ(counts_.glPauses.load(), 0) << "nothing was suspended";
    }
    vexDeviceGlobals.appRunning = 1;
}

TEST_F(Turn, ALockTheScreenBreaksTurnsTheWindowOnceWithoutWaitingForIt) {
    start(nullptr, 0, 64, 32);
    const size_t toldBefore = told();
    ASSERT_EQ(vexSurfaceSetInt(14, VEX_SURFACE_LOCK_PORTRAIT), 0);
    // The turn needs this thread parked, so it cannot have happened yet.
    EXPECT_EQ(vexWindowFakeRotation(), 0);
    EXPECT_TRUE(yieldUntil([&] { return told() > toldBefore && screenAngle() == 270; }));
    EXPECT_EQ(vexWindowFakeRotation(), 270);
    EXPECT_EQ(lastTold(), 270);
    EXPECT_EQ(windowBuffer().width, 32);
    EXPECT_EQ(vexSurfaceShow(), 1);
    EXPECT_EQ(counts_.size.width, 32);
    EXPECT_EQ(counts_.size.height, 64);

    // The same lock again, and a portrait lock the screen now fits: no turn.
    ASSERT_EQ(vexSurfaceSetInt(14, VEX_SURFACE_LOCK_PORTRAIT), 0);
    ASSERT_EQ(vexSurfaceSetInt(14, VEX_SURFACE_LOCK_FIXED_PORTRAIT), 0);
    yieldFor(10);
    EXPECT_EQ(told(), toldBefore + 1);
    EXPECT_EQ(counts_.glPauses.load(), 1);
    EXPECT_EQ(vexSurfaceGlobals.pendingChange.load(), 0);
    EXPECT_EQ(g_vexHandshakeTimeouts.load(), 0) << "someone waited for the turn";
}

TEST_F(Turn, AQuarterTurnWhileSuspendedShowsBlackOnceAndLetsTheApplicationRunAgain) {
    start(nullptr, 0, 64, 32);
    // The application's own RGB565 surface, which each show copies.
    paint(0xFF);
    ASSERT_EQ(vexSurfaceShow(), 0);
    const int32_t picture = lastFrameColour();
    ASSERT_GT(picture, 0);
    const size_t toldBefore = told();
    std::atomic<bool> done{false};
    std::atomic<int32_t> postsWhilePaused{-1};
    std::thread user([&] {
        if (eventually([this] { return counts_.devicePauses.load() == 1; })) {
            postsWhilePaused = vexWindowFakePosts();
            turn(90);
            eventually([&] { return told() > toldBefore && screenAngle() == 90; });
        }
        done = true;
    });
    vexEventsFakePush(event(VEX_EVENT_FOCUS, 0));
    EXPECT_TRUE(yieldUntil([&] { return done.load(); }));
    user.join();
    ASSERT_GE(postsWhilePaused.load(), 0) << "the application never paused";
    EXPECT_EQ(vexWindowFakeRotation(), 90);

    // One black frame of the new size, posted while the application was
    // parked for the turn.
    EXPECT_EQ(vexWindowFakePosts(), postsWhilePaused.load() + 1);
    EXPECT_EQ(counts_.postsAtGLPause.load(), postsWhilePaused.load());
    EXPECT_EQ(counts_.postsAtGLUnpause.load(), postsWhilePaused.load() + 1);
    const vexWindowFakeFrame black = vexWindowFakeFrames().back();
    EXPECT_EQ(black.width, 32);
    EXPECT_EQ(black.height, 64);
    EXPECT_TRUE(lastFrameIs(0));

    // The turn ended the suspension: unpaused once, never paused again, and
    // running with the focus still away.
    EXPECT_EQ(counts_.devicePauses.load(), 1);
    EXPECT_EQ(counts_.deviceUnpauses.load(), 1);
    EXPECT_EQ(vexDeviceGlobals.suspendSignalled.load(), 0);
    EXPECT_EQ(vexDeviceGlobals.quietSuspend.load(), 0);
    const int32_t glPauses = counts_.glPauses.load();
    yieldFor(10);
    EXPECT_EQ(counts_.devicePauses.load(), 1);
    EXPECT_EQ(counts_.glPauses.load(), glPauses);
    EXPECT_EQ(g_vexHandshakeTimeouts.load(), 0);

    // Its next show takes the new size; the one after copies its picture.
    EXPECT_EQ(vexSurfaceShow(), 1);
    EXPECT_EQ(vexWindowFakePosts(), postsWhilePaused.load() + 1);
    paint(0xFF);
    EXPECT_EQ(vexSurfaceShow(), 0);
    const vexWindowFakeFrame shown = vexWindowFakeFrames().back();
    EXPECT_EQ(shown.width, 32);
    EXPECT_EQ(shown.height, 64);
    EXPECT_EQ(lastFrameColour(), picture);

}

}  // namespace
