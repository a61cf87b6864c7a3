// The vibration module: its start and end, and the application's calls,
// which the platform layer answers while the module is up.
#include "input/vibra.h"

#include "base/error_slots.h"
#include "base/modules_state.h"
#include "device/modules.h"
#include "exports_decl.h"
#include "loader/globals.h"

vexVibraGlobalsRecord vexVibraGlobals;

namespace {

bool moduleUp() { return vexDeviceIsInitialised(VEX_BIT_VIBRA); }

void notAvailable() { vexErrorSet_internal(VEX_MODULE_VIBRA, VEX_ERR_NOT_AVAILABLE, 1); }

}  // namespace

int32_t vexVibraInit() {
    vexInitGlobals(VEX_GLOBALS_VIBRA, &vexVibraGlobals, sizeof vexVibraGlobals);
    if (vexVibraInit_platform() != 0) {
        vexFreeGlobals(VEX_GLOBALS_VIBRA, &vexVibraGlobals, sizeof vexVibraGlobals);
        return 1;
    }
    return 0;
}

void vexVibraTerminate() {
    vexVibraTerminate_platform();
    vexFreeGlobals(VEX_GLOBALS_VIBRA, &vexVibraGlobals, sizeof vexVibraGlobals);
}

extern "C" {

vexResult vexVibraVibrate(uint8_t level, uint32_t duration) {
    if (!moduleUp()) {
        notAvailable();
        return 1;
    }
    return vexVibraVibrate_platform(level, duration);
}

void vexVibraStop(void) {
    if (!moduleUp()) {
        notAvailable();
        return;
    }
    vexVibraStop_platform();
}

int32_t vexVibraGetInt(int32_t property) {
    if (!moduleUp()) {
        // An application asks property 0 to learn whether it may vibrate.
        if (property == 0) return 0;
        notAvailable();
        return -1;
    }
    return vexVibraGetInt_platform(property);
}

vexResult vexVibraSetInt(int32_t property, int32_t value) {
    if (!moduleUp()) {
        notAvailable();
        return 1;
    }
    return vexVibraSetInt_platform(property, value);
}

}  // extern "C"
