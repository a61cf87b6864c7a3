// The accelerometer module: its start and end, the application's calls, and
// what becomes of each reading the OS thread hands in.
#include "input/accelerometer.h"

#include <atomic>
#include <cstdint>
#include <mutex>

#include "base/error_slots.h"
#include "base/modules_state.h"
#include "config/config.h"
#include "device/device.h"
#include "device/modules.h"
#include "exports_decl.h"
#include "loader/globals.h"

vexAccelerometerGlobalsRecord vexAccelerometerGlobals;

namespace {

// Readings come in on the OS thread without the global lock while the
// application thread starts, resets and ends the module: this lock is held
// only while the record is read or written, never across a call out.
std::mutex g_lock;
bool g_live;  // the record holds a started module; under g_lock

// Where the readings start before the first one: a device lying face up.
constexpr int32_t kRestX = 0, kRestY = 0, kRestZ = -1000;

bool moduleUp() { return vexDeviceIsInitialised(VEX_BIT_ACCELEROMETER); }

void notAvailable() { vexErrorSet_internal(VEX_MODULE_ACCELEROMETER, VEX_ERR_NOT_AVAILABLE, 1); }

int32_t clampInt32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// n / 100, halves away from zero.
int64_t roundHundredths(int64_t n) { return n >= 0 ? (n + 50) / 100 : -((-n + 50) / 100); }

int32_t quarterTurns(int32_t v) { return ((v % 4) + 4) % 4; }

void publish(int32_t x, int32_t y, int32_t z) {
    vexAccelerometerGlobalsRecord &g = vexAccelerometerGlobals;
    std::atomic_ref<int32_t>(g.accelX).store(x, std::memory_order_relaxed);
    std::atomic_ref<int32_t>(g.accelY).store(y, std::memory_order_relaxed);
    std::atomic_ref<int32_t>(g.accelZ).store(z, std::memory_order_relaxed);
}

// Under g_lock.
void resetReadings() {
    vexAccelerometerGlobalsRecord &g = vexAccelerometerGlobals;
    g.smoothX = int64_t{kRestX} * 100;
    g.smoothY = int64_t{kRestY} * 100;
    g.smoothZ = int64_t{kRestZ} * 100;
    publish(kRestX, kRestY, kRestZ);
}

// One axis through scale, mirror and smoothing; under g_lock.
int32_t smooth(int64_t v, uint8_t flip, int64_t &hundredths) {
    const vexAccelerometerGlobalsRecord &g = vexAccelerometerGlobals;
    // In 64 bits: a large reading times a large scale overflows 32.
    if (g.scale != 0) v = v * g.scale / 100;
    if (flip) v = -v;
    v = clampInt32(v);
    const int64_t d = g.damping;
    hundredths = roundHundredths(d * hundredths + (100 - d) * v * 100);
    return clampInt32(roundHundredths(hundredths));
}

int32_t readAxis(int32_t &axis) {
    if (!moduleUp()) {
        notAvailable();
        return 0;
    }
    if (!vexAccelerometerGlobals.started) return 0;
    return std::atomic_ref<int32_t>(axis).load(std::memory_order_relaxed);
}

}  // namespace

int32_t vexAccelerometerInit() {
    vexAccelerometerGlobalsRecord &g = vexAccelerometerGlobals;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        vexInitGlobals(VEX_GLOBALS_ACCELEROMETER, &g, sizeof g);
    }
    vexInternalCallBegin();
    const uint8_t flipX = vexConfigGetBool("AccelFlipX", 0) != 0;
    const uint8_t flipY = vexConfigGetBool("AccelFlipY", 0) != 0;
    const uint8_t flipZ = vexConfigGetBool("AccelFlipZ", 0) != 0;
    vexInternalCallEnd();
    if (vexAccelerometerInit_platform() != 0) {
        // No sensor: the module stays down and every call says so.
        std::lock_guard<std::mutex> hold(g_lock);
        vexFreeGlobals(VEX_GLOBALS_ACCELEROMETER, &g, sizeof g);
        return 1;
    }
    vexInternalCallBegin();
    int32_t damping = vexConfigGet("AccelDampingFactor", 0);
    const int32_t scale = vexConfigGet("AccelScaleFactor", 0);
    const int32_t rotation = vexConfigGet("AccelRot", 0);
    vexInternalCallEnd();
    if (damping > 99) damping = 99;
    if (damping < 0) damping = 0;
    std::lock_guard<std::mutex> hold(g_lock);
    g.flipX = flipX;
    g.flipY = flipY;
    g.flipZ = flipZ;
    g.damping = damping;
    g.scale = scale;
    g.rotation = quarterTurns(rotation);
    resetReadings();
    g_live = true;
    return 0;
}

void vexAccelerometerTerminate() {
    vexAccelerometerStop_platform();
    vexAccelerometerTerminate_platform();
    std::lock_guard<std::mutex> hold(g_lock);
    g_live = false;
    vexFreeGlobals(VEX_GLOBALS_ACCELEROMETER, &vexAccelerometerGlobals, sizeof vexAccelerometerGlobals);
}

void vexAccelerometerSetRotation(int32_t turns) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_live) return;
    const int32_t r = quarterTurns(turns);
    if (vexAccelerometerGlobals.rotation != r) vexAccelerometerGlobals.rotation = r;
}

void vexAccelerometerSetValues(int32_t ax, int32_t ay, int32_t az) {
    // Outside the lock: the surface keeps its own word for it.
    const int32_t user = vexDeviceGetUserOrientation();
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_live) return;
    vexAccelerometerGlobalsRecord &g = vexAccelerometerGlobals;
    // Turn the sensor's axes onto the picture's; 64 bits, so that negating
    // the most negative reading does not overflow.
    int64_t x = ax, y = ay;
    switch ((user + g.rotation) & 3) {
    case 1:
        x = -int64_t{ay};
        y = ax;
        break;
    case 2:
        x = -int64_t{ax};
        y = -int64_t{ay};
        break;
    case 3:
        x = ay;
        y = -int64_t{ax};
        break;
    default:
        break;
    }
    const int32_t sx = smooth(x, g.flipX, g.smoothX);
    const int32_t sy = smooth(y, g.flipY, g.smoothY);
    const int32_t sz = smooth(az, g.flipZ, g.smoothZ);
    publish(sx, sy, sz);
}

extern "C" {

vexResult vexAccelerometerStart(void) {
    if (!moduleUp()) {
        notAvailable();
        return 1;
    }
    vexAccelerometerGlobalsRecord &g = vexAccelerometerGlobals;
    if (g.started) return 0;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        resetReadings();
    }
    if (vexAccelerometerStart_platform() != 0) {
        // The machine has a sensor but it would not start.
        vexErrorSet_internal(VEX_MODULE_ACCELEROMETER, VEX_ERR_PLATFORM, 1);
        return 1;
    }
    g.started = 1;
    return 0;
}

void vexAccelerometerStop(void) {
    if (!moduleUp()) {
        notAvailable();
        return;
    }
    vexAccelerometerGlobalsRecord &g = vexAccelerometerGlobals;
    if (!g.started) return;
    vexAccelerometerStop_platform();
    g.started = 0;
}

int32_t vexAccelerometerGetX(void) { return readAxis(vexAccelerometerGlobals.accelX); }
int32_t vexAccelerometerGetY(void) { return readAxis(vexAccelerometerGlobals.accelY); }
int32_t vexAccelerometerGetZ(void) { return readAxis(vexAccelerometerGlobals.accelZ); }

int32_t vexAccelerometerGetInt(int32_t property) {
    if (property == 0) return moduleUp() ? 1 : 0;
    vexErrorSet_internal(VEX_MODULE_ACCELEROMETER, VEX_ERR_ARGUMENT, 1);
    return -1;
}

}  // extern "C"
