// The error module's start and end.
#include "device/error.h"

#include "config/config.h"
#include "device/device.h"
#include "loader/globals.h"

// Takes the trace level from SysTraceError and puts it back to 2 when that read fails, whatever it
// left in level.
int32_t vexErrorInit() {
    vexInitGlobals(VEX_GLOBALS_DEVICE, &vexDeviceGlobals, sizeof vexDeviceGlobals);
    int32_t level = 2;
    if (vexConfigGetIntVEX("SysTraceError", &level) != 0) level = 2;
    vexDeviceGlobals.traceErrorLevel = level;
    return 0;
}

void vexErrorTerminate() {}
