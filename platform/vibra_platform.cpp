// The vibration module's platform layer: the vibra service's motor, if the
// machine has one. Without one nothing can vibrate and every request says
// so with error 5.
#include <atomic>

#include "base/error_slots.h"
#include "input/vibra.h"
#include "platform/services/services.h"

namespace {

// The motor found when the module started; null without one.
std::atomic<const vexVibraBackend *> g_motor{nullptr};

void setError(int32_t code) { vexErrorSet_internal(VEX_MODULE_VIBRA, code, 1); }

}  // namespace

int32_t vexVibraInit_platform() {
    const vexServices *s = vexServicesGet();
    const vexVibraBackend *b = s != nullptr ? s->vibra : nullptr;
    g_motor.store(b != nullptr && b->hasMotor() == 1 ? b : nullptr);
    return 0;
}

void vexVibraTerminate_platform() {
    const vexVibraBackend *b = g_motor.exchange(nullptr);
    if (b == nullptr) return;
    b->stop();
    b->close();
}

int32_t vexVibraVibrate_platform(uint8_t level, uint32_t duration) {
    const vexVibraBackend *b = g_motor.load();
    if (b == nullptr) {
        setError(VEX_ERR_NOT_AVAILABLE);
        return 1;
    }
    // Nothing to run: the motor stops rather than running on unbounded.
    if (level == 0 || duration == 0) {
        b->stop();
        return 0;
    }
    if (b->rumble(level, duration) != 0) {
        setError(VEX_ERR_PLATFORM);
        return 1;
    }
    return 0;
}

void vexVibraStop_platform() {
    const vexVibraBackend *b = g_motor.load();
    if (b != nullptr) b->stop();
}

int32_t vexVibraGetInt_platform(int32_t property) {
    switch (property) {
    case 0:
        return g_motor.load() != nullptr ? 1 : 0;
    case 1:
        return 0;
    case 2:
        return vexVibraGlobals.property2;
    default:
        setError(VEX_ERR_ARGUMENT);
        return -1;
    }
}

int32_t vexVibraSetInt_platform(int32_t property, int32_t value) {
    switch (property) {
    case 1:
        setError(VEX_ERR_NOT_AVAILABLE);
        return 1;
    case 2:
        // Kept for get-int, though nothing here acts on it.
        vexVibraGlobals.property2 = value;
        setError(VEX_ERR_NOT_AVAILABLE);
        return 1;
    default:
        setError(VEX_ERR_ARGUMENT);
        return 1;
    }
}
