// The module's start, end and properties.
#include "display/gl_state.h"
#include "gl/gl.h"

#include <cstring>

#include "base/error_slots.h"
#include "base/modules_state.h"
#include "config/config.h"
#include "device/device.h"
#include "device/modules.h"
#include "exports_decl.h"
#include "loader/export_info.h"
#include "loader/globals.h"

vexGLGlobalsRecord vexGLGlobals;

int32_t vexGLInit() {
    vexInitGlobals(VEX_GLOBALS_GL, &vexGLGlobals, sizeof vexGLGlobals);
    std::memset(&vexGLGlobals, 0, sizeof vexGLGlobals);
    if (vexGLInit_platform() != 0) return 1;
    if (vexConfigGetBool("SysGlesSuspendWithApp", 0)) {
        vexGLGlobals.glReady = 1;
        g_vexGLSuspendWithApp = 1;
    }
    return 0;
}

void vexGLTerminate() {
    // The setting is the image's; a window turn sets the flag only around
    // its own suspend.
    g_vexGLSuspendWithApp = 0;
    // What the application left in EGL goes while the libraries are open.
    vexGLReleaseEGL();
    vexGLTerminate_platform();
    vexFreeGlobals(VEX_GLOBALS_GL, &vexGLGlobals, sizeof vexGLGlobals);
}

bool vexGL_available() {
    return vexDeviceIsInitialised(VEX_BIT_GL) && vexGLGlobals.glVersion != 0 && vexGLGlobals.eglVersion != 0;
}

extern "C" {

int32_t vexGLGetInt(int32_t property) {
    const bool up = vexDeviceIsInitialised(VEX_BIT_GL);
    switch (property) {
    case 0: return up ? vexGLGlobals.glVersion : 0;
    case 1: return up ? vexGLGlobals.eglVersion : 0;
    case 2:
        if (up) return vexGLGlobals.glReady;
        break;
    default: break;
    }
    vexErrorSet_internal(VEX_MODULE_GL, VEX_ERR_ARGUMENT, 1);
    return -1;
}

// What a GL or EGL export answers when no library serves it: whatever the
// image passed, nothing happens and the result is 0.
int32_t vexGLUnavailable(void) { return 0; }

}  // extern "C"
