// The accelerometer module on the fake sensor: its lifecycle and errors, the
// conversion of the sensor's readings, the turn, scale, mirror and smoothing
// of each one, and the OS thread's loop reading the sensor.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "base/error_slots.h"
#include "config/config.h"
#include "display/pixel.h"
#include "display/surface.h"
#include "exports_decl.h"
#include "input/accelerometer.h"
#include "platform/services/fake/sensor_fake.h"
#include "platform/services/fake/window_fake.h"
#include "support/eventually.h"
#include "support/os_loop_fixture.h"
#include "support/runtime_fixture.h"

namespace {

using Settings = std::vector<std::pair<const char *, int32_t>>;

struct Axes {
    int32_t x, y, z;
    bool operator==(const Axes &o) const { return x == o.x && y == o.y && z == o.z; }
};
std::ostream &operator<<(std::ostream &o, const Axes &a) { return o << "(" << a.x << ", " << a.y << ", " << a.z << ")"; }

Axes read() { return {vexAccelerometerGetX(), vexAccelerometerGetY(), vexAccelerometerGetZ()}; }

void setAngle(int32_t degrees) { std::atomic_ref<int32_t>(vexSurfaceGlobals.currentAngle).store(degrees); }

class Accelerometer : public ModuleTest {
protected:
    void TearDown() override {
        vexDeviceTerminate(VEX_BIT_ACCELEROMETER);
        setAngle(0);
        ModuleTest::TearDown();
    }
    // The module as the loader brings it up, with these settings; then the
    // application starts the sensor.
    void up(const Settings &settings = {}, bool startSensor = true) {
        vexDeviceTerminate(VEX_BIT_ACCELEROMETER);
        for (const auto &[key, value] : settings) vexConfigStandinSetInt(key, value);
        vexDeviceInit(VEX_BIT_ACCELEROMETER);
        ASSERT_TRUE(vexDeviceIsInitialised(VEX_BIT_ACCELEROMETER));
        if (startSensor) {
            ASSERT_EQ(vexAccelerometerStart(), 0);
        }
        EXPECT_EQ(vexAccelerometerGetError(), 0);
    }
};

TEST_F(Accelerometer, WithoutASensorEveryCallSaysNotAvailable) {
    const struct {
        const char *why;
        bool supported;
        int32_t disabled;
    } cases[] = {{"no sensor", false, 0}, {"switched off", true, 1}};
    for (const auto &c : cases) {
        vexDeviceTerminate(VEX_BIT_ACCELEROMETER);
        vexSensorFakeSetSupported(c.supported ? 1 : 0);
        vexConfigStandinSetInt("DisableAccelerometer", c.disabled);
        vexDeviceInit(VEX_BIT_ACCELEROMETER);
        EXPECT_FALSE(vexDeviceIsInitialised(VEX_BIT_ACCELEROMETER)) << c.why;
        EXPECT_EQ(vexAccelerometerStart(), 1) << c.why;
        EXPECT_EQ(vexAccelerometerGetError(), VEX_ERR_NOT_AVAILABLE) << c.why;
        vexAccelerometerStop();
        EXPECT_EQ(vexAccelerometerGetError(), VEX_ERR_NOT_AVAILABLE) << c.why;
        for (int32_t (*get)(void) : {vexAccelerometerGetX, vexAccelerometerGetY, vexAccelerometerGetZ}) {
            EXPECT_EQ(get(), 0) << c.why;
            EXPECT_EQ(vexAccelerometerGetError(), VEX_ERR_NOT_AVAILABLE) << c.why;
        }
        // Property 0 is how an application asks, so it answers without error.
        EXPECT_EQ(vexAccelerometerGetInt(0), 0) << c.why;
        EXPECT_EQ(vexAccelerometerGetError(), 0) << c.why;
        // A reading arriving anyway changes nothing.
        vexAccelerometerReading_platform(1, 2, 3);
        EXPECT_EQ(vexSensorFakeCountsGet().starts, 0) << c.why;
    }
}

TEST_F(Accelerometer, StartStopAndTheGettersAroundThem) {
    up({}, false);
    EXPECT_EQ(vexAccelerometerGetInt(0), 1);
    EXPECT_EQ(vexAccelerometerGetInt(1), -1);
    EXPECT_EQ(vexAccelerometerGetError(), VEX_ERR_ARGUMENT);
    // Before start: 0 without error, whatever the sensor said.
    vexAccelerometerSetValues(500, 600, 700);
    EXPECT_EQ(read(), (Axes{0, 0, 0}));
    EXPECT_EQ(vexAccelerometerGetError(), 0);
    // Start resets to a device at rest, face up.
    ASSERT_EQ(vexAccelerometerStart(), 0);
    EXPECT_EQ(read(), (Axes{0, 0, -1000}));
    EXPECT_EQ(vexAccelerometerStart(), 0);
    EXPECT_EQ(vexSensorFakeCountsGet().starts, 1) << "a second start starts nothing";
    vexAccelerometerSetValues(1, 2, 3);
    EXPECT_EQ(read(), (Axes{1, 2, 3}));
    vexAccelerometerStop();
    EXPECT_EQ(read(), (Axes{0, 0, 0}));
    vexAccelerometerStop();
    EXPECT_EQ(vexSensorFakeCountsGet().stops, 1) << "a second stop stops nothing";
    EXPECT_EQ(vexAccelerometerGetError(), 0);
    // Readings while stopped still count, until the next start resets them.
    vexAccelerometerSetValues(9, 9, 9);
    EXPECT_EQ(vexAccelerometerGlobals.accelX, 9);
    ASSERT_EQ(vexAccelerometerStart(), 0);
    EXPECT_EQ(read(), (Axes{0, 0, -1000}));
    // The module's end stops the sensor it started.
    vexDeviceTerminate(VEX_BIT_ACCELEROMETER);
    EXPECT_EQ(vexSensorFakeCountsGet().stops, 2);
    EXPECT_EQ(vexSensorFakeCountsGet().started, 0);
}

TEST_F(Accelerometer, ASensorThatWillNotStartIsAPlatformError) {
    up({}, false);
    vexSensorFakeFailNextStart();
    EXPECT_EQ(vexAccelerometerStart(), 1);
    EXPECT_EQ(vexAccelerometerGetError(), VEX_ERR_PLATFORM);
    EXPECT_EQ(read(), (Axes{0, 0, 0})) << "not started";
    EXPECT_EQ(vexAccelerometerStart(), 0) << "the next start tries again";
    EXPECT_EQ(read(), (Axes{0, 0, -1000}));
}

TEST_F(Accelerometer, ReadingsAreNegatedHundredthsTruncatedAndHeldIn32Bits) {
    const float big = 3e7f, inf = std::numeric_limits<float>::infinity();
    const struct {
        float ax, ay, az;
        Axes expect;
    } cases[] = {
        {0, 0, 9.81f, {0, 0, -981}},
        {-1.5f, 2.25f, -9.81f, {150, -225, 981}},
        // A tiny tilt truncates to nothing: there is no rounding away from 0.
        {0.004f, -0.009f, 0.0099f, {0, 0, 0}},
        // In single precision, as the sensor gives it: 0.29 is 29 hundredths.
        {0.29f, 0.57f, -0.29f, {-29, -57, 29}},
        // Beyond 32 bits: the nearest end, not what a conversion makes of it.
        {big, -big, 3e38f, {INT32_MIN, INT32_MAX, INT32_MIN}},
    };
    up();
    for (const auto &c : cases) {
        vexAccelerometerReading_platform(c.ax, c.ay, c.az);
        EXPECT_EQ(read(), c.expect) << c.ax << " " << c.ay << " " << c.az;
    }
    // A reading with any axis not a number is dropped whole: with smoothing
    // a NaN would stay in the values for ever.
    up({{"AccelDampingFactor", 50}});
    vexAccelerometerReading_platform(-2, -2, -2);
    const Axes before = read();
    for (const auto &bad : {std::array<float, 3>{NAN, 1, 1}, {1, -inf, 1}, {1, 1, inf}}) {
        vexAccelerometerReading_platform(bad[0], bad[1], bad[2]);
        EXPECT_EQ(read(), before) << bad[0] << " " << bad[1] << " " << bad[2];
    }
    vexAccelerometerReading_platform(-2, -2, -2);
    EXPECT_EQ(read(), (Axes{150, 150, -100}));
}

TEST_F(Accelerometer, TheWindowsAngleAndTheUsersOrientationTurnTheAxes) {
    // A reading of (100, 200) in the module's units, z untouched.
    const struct {
        int32_t angle;
        Axes expect;
    } cases[] = {
        {0, {100, 200, 300}}, {90, {-200, 100, 300}}, {180, {-100, -200, 300}}, {270, {200, -100, 300}},
        {45, {100, 200, 300}},  // not a quarter turn: no turn
    };
    up({{"AccelRot", 2}});
    for (const auto &c : cases) {
        setAngle(c.angle);
        vexAccelerometerReading_platform(-1, -2, -3);
        EXPECT_EQ(read(), c.expect) << c.angle;
        EXPECT_EQ(vexAccelerometerGlobals.rotation, vexSurfaceAngleToBlitDir(c.angle)) << c.angle;
    }
    // The application's picture turned a quarter turn adds to the window's.
    vexWindowFakeSetDisplays(1, 64, 32);
    ASSERT_EQ(vexDeviceInit(VEX_BIT_SURFACE), 0);
    ASSERT_EQ(vexSurfaceSetup(VEX_PIXEL_RGB565, 0, nullptr, 1), 0);
    setAngle(0);
    vexAccelerometerSetValues(100, 0, 5);
    EXPECT_EQ(read(), (Axes{0, 100, 5}));
    setAngle(90);
    vexAccelerometerReading_platform(-1, 0, 0);
    EXPECT_EQ(read(), (Axes{-100, 0, 0}));
    vexDeviceTerminate(VEX_BIT_SURFACE);
}

TEST_F(Accelerometer, TheConfiguredRotationIsAQuarterTurnCount) {
    // Until a reading from the window replaces it; negative counts too.
    const struct {
        int32_t setting, turns;
    } cases[] = {{0, 0}, {1, 1}, {3, 3}, {4, 0}, {5, 1}, {-1, 3}, {-3, 1}, {-4, 0}, {INT32_MIN, 0}, {INT32_MAX, 3}};
    const Axes turned[] = {{100, 200, 7}, {-200, 100, 7}, {-100, -200, 7}, {200, -100, 7}};
    for (const auto &c : cases) {
        up({{"AccelRot", c.setting}});
        EXPECT_EQ(vexAccelerometerGlobals.rotation, c.turns) << c.setting;
        vexAccelerometerSetValues(100, 200, 7);
        EXPECT_EQ(read(), turned[c.turns]) << c.setting;
    }
}

TEST_F(Accelerometer, ScaleAndMirrorApplyBeforeSmoothing) {
    const struct {
        int32_t scale, flipX, flipY, flipZ;
        Axes in, expect;
    } cases[] = {
        {50, 0, 1, 0, {40, 40, 40}, {20, -20, 20}},
        {0, 1, 0, 1, {40, -41, 42}, {-40, -41, -42}},
        {-100, 0, 0, 0, {3, -4, 5}, {-3, 4, -5}},
        {33, 0, 0, 0, {100, -100, 2}, {33, -33, 0}},  // towards zero
        // The product needs 64 bits; the result 32 again.
        {1000, 0, 0, 0, {3000000, -3000000, 1}, {30000000, -30000000, 10}},
        {100000, 0, 0, 0, {2000000000, -2000000000, 0}, {INT32_MAX, INT32_MIN, 0}},
        // Mirroring the most negative value does not wrap.
        {0, 1, 0, 0, {INT32_MIN, 0, 0}, {INT32_MAX, 0, 0}},
    };
    for (const auto &c : cases) {
        up({{"AccelScaleFactor", c.scale}, {"AccelFlipX", c.flipX}, {"AccelFlipY", c.flipY}, {"AccelFlipZ", c.flipZ}});
        vexAccelerometerSetValues(c.in.x, c.in.y, c.in.z);
        EXPECT_EQ(read(), c.expect) << "scale " << c.scale << " in " << c.in;
    }
}

TEST_F(Accelerometer, DampingIsClampedToAPercentage) {
    const struct {
        int32_t setting, stored;
    } cases[] = {{0, 0}, {50, 50}, {99, 99}, {100, 99}, {150, 99}, {-5, 0}, {INT32_MIN, 0}};
    for (const auto &c : cases) {
        up({{"AccelDampingFactor", c.setting}});
        EXPECT_EQ(vexAccelerometerGlobals.damping, c.stored) << c.setting;
    }
}

TEST_F(Accelerometer, SmoothingWeighsThePreviousValueAndSettlesOnASteadyReading) {
    up({{"AccelDampingFactor", 50}});
    vexAccelerometerSetValues(100, -100, 0);
    EXPECT_EQ(read(), (Axes{50, -50, -500}));
    vexAccelerometerSetValues(100, -100, 0);
    EXPECT_EQ(read(), (Axes{75, -75, -250}));
    // Heavy damping: each step moves less than a unit, but the values still
    // arrive and then stay where the sensor is.
    const struct {
        int32_t damping;
        Axes steady;
    } cases[] = {{99, {80, -80, 1}}, {90, {7, -3, -981}}, {75, {1, 0, -1}}};
    for (const auto &c : cases) {
        up({{"AccelDampingFactor", c.damping}});
        for (int i = 0; i < 1500; ++i) vexAccelerometerSetValues(c.steady.x, c.steady.y, c.steady.z);
        EXPECT_EQ(read(), c.steady) << "damping " << c.damping;
        for (int i = 0; i < 500; ++i) vexAccelerometerSetValues(c.steady.x, c.steady.y, c.steady.z);
        EXPECT_EQ(read(), c.steady) << "damping " << c.damping << ", later";
    }
}

TEST_F(Accelerometer, TheLoopReadsTheSensorEvery25msWhileStarted) {
    up({}, false);
    EXPECT_EQ(vexAccelerometerPoll_platform(1000), -1) << "nothing started";
    ASSERT_EQ(vexAccelerometerStart(), 0);
    vexSensorFakePush(0, 0, 9.81f);
    vexSensorFakePush(1, 0, 0);
    EXPECT_EQ(vexAccelerometerPoll_platform(1000), 25);
    EXPECT_EQ(read(), (Axes{0, 0, -981}));
    EXPECT_EQ(vexAccelerometerPoll_platform(1010), 15) << "not due";
    EXPECT_EQ(read(), (Axes{0, 0, -981}));
    EXPECT_EQ(vexAccelerometerPoll_platform(1025), 25);
    EXPECT_EQ(read(), (Axes{-100, 0, 0}));
    EXPECT_EQ(vexAccelerometerPoll_platform(1060), 25) << "nothing new: the values stay";
    EXPECT_EQ(read(), (Axes{-100, 0, 0}));
    EXPECT_EQ(vexSensorFakeCountsGet().reads, 2);
    // A sensor that fails is stopped; reading stops with it.
    vexSensorFakeFailNextRead();
    EXPECT_EQ(vexAccelerometerPoll_platform(1100), -1);
    vexSensorFakePush(5, 5, 5);
    EXPECT_EQ(vexAccelerometerPoll_platform(1200), -1);
    vexAccelerometerStop();
    EXPECT_EQ(vexSensorFakeCountsGet().stops, 0) << "already stopped";
    ASSERT_EQ(vexAccelerometerStart(), 0);
    EXPECT_EQ(vexAccelerometerPoll_platform(1300), 25);
    EXPECT_EQ(read(), (Axes{-500, -500, -500}));
    vexAccelerometerStop();
    EXPECT_EQ(vexAccelerometerPoll_platform(1400), -1);
}

// With the OS thread's loop running, as in a real run.
class AccelerometerOnOS : public vextest::OSLoopTest {
protected:
    void SetUp() override {
        OSLoopTest::SetUp();
        ASSERT_EQ(vexDeviceInitTLS(), 0);
        ASSERT_EQ(vexDeviceInit(VEX_BIT_CALLBACKS | VEX_BIT_CONFIG | VEX_BIT_DEBUG | VEX_BIT_ACCELEROMETER), 0);
        ASSERT_TRUE(vexDeviceIsInitialised(VEX_BIT_ACCELEROMETER));
    }
    void TearDown() override {
        vexDeviceTerminate(VEX_BIT_ACCELEROMETER);
        OSLoopTest::TearDown();
    }
};

TEST_F(AccelerometerOnOS, TheSensorStartsOnTheOSThreadAndItsReadingsFlow) {
    ASSERT_EQ(vexAccelerometerStart(), 0);
    EXPECT_EQ(vexSensorFakeCountsGet().starts, 1) << "start waits for the OS thread";
    EXPECT_EQ(vexSensorFakeStartThread(), loop_.get_id());
    // The application reads while the OS thread writes.
    for (int i = 1; i <= 20; ++i) vexSensorFakePush(0, 0, static_cast<float>(i));
    ASSERT_TRUE(vextest::eventually([] {
        const Axes a = read();
        EXPECT_EQ(a.x, 0);
        EXPECT_TRUE(a.z == -1000 || (a.z <= -100 && a.z % 100 == 0)) << a.z;
        return a.z == -2000;
    }));
    // An accelerometer event, from the events service or an input script.
    vexEvent e = vextest::event(VEX_EVENT_ACCELEROMETER);
    e.ax = -3;
    vexEventsFakePush(e);
    ASSERT_TRUE(vextest::eventually([] { return read() == (Axes{300, 0, 0}); }));
    vexAccelerometerStop();
    EXPECT_EQ(vexSensorFakeCountsGet().stops, 1) << "stop waits for the OS thread";
    EXPECT_EQ(vexSensorFakeCountsGet().started, 0);
}

}  // namespace
