// The accelerometer's platform layer: the sensor service, started and
// stopped on the OS thread and read from its loop, and the conversion of
// each reading into the module's units.
#include <atomic>
#include <cmath>
#include <cstdint>

#include "base/modules_state.h"
#include "display/surface.h"
#include "exec/run_on_os.h"
#include "input/accelerometer.h"
#include "platform/services/services.h"

namespace {

constexpr int32_t kReadEveryMs = 25;

// Whether the service's readings flow, and when the next read is due. Set on
// the OS thread; atomic because a thread the runtime does not know runs
// start and stop at once.
std::atomic<bool> g_started{false};
std::atomic<int64_t> g_nextReadMs{0};

const vexSensorBackend *sensor() {
    const vexServices *s = vexServicesGet();
    return s != nullptr ? s->sensor : nullptr;
}

uint32_t osStart(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                 uint32_t, uint32_t, uint32_t) {
    const vexSensorBackend *b = sensor();
    if (b == nullptr || b->start() != 0) return 1;
    g_nextReadMs.store(0);  // the first read at the loop's next pass
    g_started.store(true);
    return 0;
}

uint32_t osStop(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                uint32_t, uint32_t, uint32_t) {
    if (!g_started.exchange(false)) return 0;
    const vexSensorBackend *b = sensor();
    if (b != nullptr) b->stop();
    return 0;
}

// -100 times the reading, towards zero, held inside 32 bits first: a huge
// reading gives the largest value, not whatever the conversion makes of it.
int32_t toUnits(float v) {
    const float scaled = v * -100.0f;
    if (scaled >= 2147483648.0f) return INT32_MAX;
    if (scaled <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(scaled);
}

}  // namespace

int32_t vexAccelerometerInit_platform() {
    const vexSensorBackend *b = sensor();
    return b != nullptr && b->supported() == 1 ? 0 : 1;
}

void vexAccelerometerTerminate_platform() {}

int32_t vexAccelerometerStart_platform() { return vexThreadRunOnOS(osStart, 0) == 0 ? 0 : 1; }

void vexAccelerometerStop_platform() {
    // Nothing to ask of the OS thread when nothing flows; at the end of a run
    // it may no longer be serving.
    if (!g_started.load()) return;
    vexThreadRunOnOS(osStop, 0);
}

void vexAccelerometerReading_platform(float ax, float ay, float az) {
    // A reading that is not a number carries nothing: it is dropped whole.
    if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(az)) return;
    if (!vexDeviceIsInitialised(VEX_BIT_ACCELEROMETER)) return;
    const int32_t angle = std::atomic_ref<int32_t>(vexSurfaceGlobals.currentAngle).load(std::memory_order_relaxed);
    vexAccelerometerSetRotation(vexSurfaceAngleToBlitDir(angle));
    vexAccelerometerSetValues(toUnits(ax), toUnits(ay), toUnits(az));
}

int32_t vexAccelerometerPoll_platform(int64_t nowMs) {
    if (!g_started.load()) return -1;
    const int64_t due = g_nextReadMs.load();
    if (due > nowMs) return static_cast<int32_t>(due - nowMs < kReadEveryMs ? due - nowMs : kReadEveryMs);
    const vexSensorBackend *b = sensor();
    float x = 0, y = 0, z = 0;
    const int32_t r = b != nullptr ? b->read(&x, &y, &z) : -1;
    if (r < 0) {
        // The sensor failed and is stopped; a start asks for it again.
        g_started.store(false);
        return -1;
    }
    if (r == 1) vexAccelerometerReading_platform(x, y, z);
    g_nextReadMs.store(nowMs + kReadEveryMs);
    return kReadEveryMs;
}
