// Angles and locks, and where the window stands when its buffer is made.
#include "orientation_fixture.h"

namespace {

using orientation_test::OrientationTest;

// Checks how angles, orientation locks and the window's rotation fit together. The first three
// tests feed tables straight to the surface module's conversion functions. The fixture tests then
// bring the module up on the fake window with a configured lock and a device angle, and check the
// buffer's size, the rotation and the angle the device is told. The last one makes the window
// refuse to turn, which must fail the set-up only when a turn is needed.
TEST(OrientationAngles, BlitDirections) {
    const struct {
        int32_t angle, direction;
    } cases[] = {{0, 0}, {90, 1}, {180, 2}, {270, 3}, {45, 0}, {360, 0}, {-90, 0}};
    // The angle is matched as it stands, not wrapped: -90 gives 0, although 270 gives 3, and 45
    // gives 0 as well.
    for (const auto &c : cases) EXPECT_EQ(vexSurfaceAngleToBlitDir(c.angle), c.direction) << c.angle;
}

TEST(OrientationAngles, WhichAnglesALockAllows) {
    const int32_t angles[] = {0, 90, 180, 270};
    const struct {
        int32_t lock;
        bool fits[4];  // 0, 90, 180, 270
    } cases[] = {
        {VEX_SURFACE_LOCK_FREE, {true, true, true, true}},
        {VEX_SURFACE_LOCK_PORTRAIT, {false, true, false, true}},
        {VEX_SURFACE_LOCK_LANDSCAPE, {true, false, true, false}},
        {VEX_SURFACE_LOCK_FIXED_PORTRAIT, {false, false, false, true}},
        {VEX_SURFACE_LOCK_FIXED_LANDSCAPE, {true, false, false, false}},
        {7, {true, true, true, true}},
        {-1, {true, true, true, true}},
    };
    // Portrait goes with 90 and 270, landscape with 0 and 180, and the fixed locks keep just 270
    // or 0. The unknown values 7 and -1 restrict nothing, like the free lock.
    for (const auto &c : cases)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(vexSurfaceAngleFitsOrientationLock(angles[i], c.lock), c.fits[i])
                << "angle " << angles[i] << " lock " << c.lock;
}

TEST(OrientationAngles, WhereALockPutsTheScreen) {
    const struct {
        int32_t lock, angle;
    } cases[] = {{VEX_SURFACE_LOCK_FREE, 0},           {VEX_SURFACE_LOCK_PORTRAIT, 270},
                 {VEX_SURFACE_LOCK_LANDSCAPE, 0},      {VEX_SURFACE_LOCK_FIXED_PORTRAIT, 270},
                 {VEX_SURFACE_LOCK_FIXED_LANDSCAPE, 0}, {7, 0}};
    // Each angle here is one the same lock allows in the table above, so a screen put there needs
    // no further turn.
    for (const auto &c : cases) EXPECT_EQ(vexSurfaceOrientationLockToAngle(c.lock), c.angle) << c.lock;
}

TEST_F(OrientationTest, TheBufferIsMadeForTheLockAndTheDeviceAngle) {
    const struct {
        const char *lock;  // DispFixRot, or null
        int32_t deviceAngle;
        int32_t width, height;  // the buffer made on a 64 x 32 display
        int32_t rotation, currentAngle;
    } cases[] = {
        // The device stands where the lock allows: as it is.
        {nullptr, 0, 64, 32, 0, 0},
        {nullptr, 90, 64, 32, 0, 90},
        {"Landscape", 180, 64, 32, 0, 180},
        {"Portrait", 90, 64, 32, 0, 90},
        // Across the lock: the buffer exchanged and the window turned.
        {"Portrait", 0, 32, 64, 270, 270},
        {"FixedPortrait", 180, 32, 64, 270, 270},
        {"Landscape", 90, 32, 64, 0, 0},
        {"FixedLandscape", 270, 32, 64, 0, 0},
        // The right side, but not the one angle a fixed lock takes.
        {"FixedPortrait", 90, 64, 32, 270, 270},
        {"FixedLandscape", 180, 64, 32, 0, 0},
    };
    // Two rows show the difference a quarter makes. Portrait at 0 goes to 270, so 64 x 32 becomes
    // 32 x 64; FixedPortrait at 90 also goes to 270, but that is a half turn and the size stays.
    // With no lock at 90 the window is not rotated at all, yet the screen's angle is 90.
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.lock ? c.lock : "free") << " at " << c.deviceAngle);
        vexDeviceTerminate(VEX_BIT_SURFACE);
        vexWindowFakeReset();
        vexConfigStandinClear();
        // Taken anew each round, so the check below counts this start alone.
        const size_t toldBefore = told();
        start(c.lock, c.deviceAngle, 64, 32);
        const vexWindowBuffer b = windowBuffer();
        EXPECT_EQ(b.width, c.width);
        EXPECT_EQ(b.height, c.height);
        EXPECT_EQ(vexWindowFakeRotation(), c.rotation);
        EXPECT_EQ(screenAngle(), c.currentAngle);
        EXPECT_EQ(told(), toldBefore + 1);
        EXPECT_EQ(lastTold(), c.currentAngle) << "the device was told";
        EXPECT_EQ(vexSurfaceGlobals.app.width, c.width);
        EXPECT_EQ(vexSurfaceGlobals.app.height, c.height);
    }
}

TEST_F(OrientationTest, AWindowThatCannotTurnToTheLockFailsTheSetUp) {
    vexConfigSetString("vex", "DispFixRot", "Portrait", 1);
    vexWindowFakeFail(VEX_WINDOW_FAKE_SET_ROTATION, 1);
    ASSERT_EQ(vexDeviceInit(VEX_BIT_SURFACE), 0);
    // The refused rotation comes out here, not in vexDeviceInit, which still returns 0.
    EXPECT_EQ(vexSurfaceReadConfig(), 1);
    // A lock the device already fits needs no turn.
    vexDeviceTerminate(VEX_BIT_SURFACE);
    // Armed again with the Portrait setting still in place: success at 90 then shows that no
    // rotation was asked for.
    vexWindowFakeFail(VEX_WINDOW_FAKE_SET_ROTATION, 1);
    vexEventsFakeStartAngle(90);
    ASSERT_EQ(vexDeviceInit(VEX_BIT_SURFACE), 0);
    EXPECT_EQ(vexSurfaceReadConfig(), 0);
}

}  // namespace
