// The surface module's start, its settings and its end.
#include "display/surface.h"

#include "base/error_slots.h"
#include "base/modules_state.h"
#include "config/config.h"
#include "device/modules.h"
#include "exports_decl.h"
#include "loader/globals.h"
#include "memory/memory.h"

// The record the set-up, show and size code all work on. vexSurfaceInit prepares it, and it is
// given up when that start fails or in vexSurfaceTerminate.
vexSurfaceGlobalsRecord vexSurfaceGlobals;

namespace {

// Debug text grows with the screen: one step per 320 pixels of width.
void scaleDebugText() {
    // A width of 960 gives 3; 240 gives 0, which is raised to 1.
    int32_t scale = vexSurfaceGlobals.app.width / 320;
    vexDebugSetInt(4, scale < 1 ? 1 : scale);
}

// Frees only what the ownership flags and the cache claim, so a buffer the application gave stays
// with it. Clearing pointers and flags makes a second call free nothing.
void releaseBuffers() {
    vexSurfaceGlobalsRecord &g = vexSurfaceGlobals;
    // A pointer that is also app.data is left to ownsBuffer below, so one block is not freed
    // twice.
    if (g.cacheValid && g.cache.data && g.cache.data != g.app.data) vexFreeOSGuarded(g.cache.data);
    if (g.ownsBuffer) vexFreeOSGuarded(g.app.data);
    if (g.ownsDoubleBuffer) vexFreeOSGuarded(g.doubleBuffer.data);
    g.cache.data = nullptr;
    g.cacheValid = 0;
    g.app.data = nullptr;
    g.ownsBuffer = 0;
    g.doubleBuffer.data = nullptr;
    g.ownsDoubleBuffer = 0;
    g.device.data = nullptr;
    g.screenBuffer = nullptr;
}

}  // namespace

int32_t vexSurfaceInit() {
    vexSurfaceGlobalsRecord &g = vexSurfaceGlobals;
    vexInitGlobals(VEX_GLOBALS_SURFACE, &g, sizeof g);
    if (vexSurfaceInit_platform() != 0) {
        vexFreeGlobals(VEX_GLOBALS_SURFACE, &g, sizeof g);
        return 1;
    }
    // With dirtyX0 at 0 instead of -1, equal edges would count as an empty rectangle and nothing
    // would be copied.
    g.dirtyX0 = g.dirtyY0 = g.dirtyX1 = g.dirtyY1 = -1;
    // Set-up takes its size and pitch from g.device, so it comes after the platform's start.
    if (vexSurfaceSetup_internal(VEX_PIXEL_RGB565, 0, nullptr, 0) != 0) {
        releaseBuffers();
        vexFreeGlobals(VEX_GLOBALS_SURFACE, &g, sizeof g);
        return 1;
    }
    scaleDebugText();
    return 0;
}

int32_t vexSurfaceReadConfig() {
    if (!vexDeviceIsInitialised(VEX_BIT_SURFACE)) return 0;
    vexSurfaceGlobalsRecord &g = vexSurfaceGlobals;
    g.orientationLock = vexConfigGetSurfaceOrientationLock();
    if (vexConfigGetBool("DoubleBuffer", 0) && !g.doubleBufferEnabled) {
        // The null data makes the set-up below allocate the back buffer, which happens only if the
        // window is RGB565 and unturned. The flag must be set first, because the set-up reads it.
        g.doubleBuffer = {g.device.width, g.device.height, g.device.pitch, g.device.pixelType, nullptr};
        g.doubleBufferEnabled = 1;
        vexSurfaceSetup_internal(VEX_PIXEL_RGB565, 0, nullptr, 0);
    }
    int32_t width = 0, height = 0;
    vexInternalCallBegin();
    // Both values must be present: one alone leaves the device's size as it was.
    const bool sized = vexConfigGetIntVEX("WinWidth", &width) == 0 && vexConfigGetIntVEX("WinHeight", &height) == 0;
    vexInternalCallEnd();
    if (sized) {
        g.device.width = width;
        g.device.height = height;
    }
    if (vexSurfaceReadConfig_platform() != 0) return 1;
    scaleDebugText();
    return 0;
}

void vexSurfaceTerminate() {
    vexSurfaceTerminate_platform();
    // The buffers are found through the record, so they go before it does.
    releaseBuffers();
    vexFreeGlobals(VEX_GLOBALS_SURFACE, &vexSurfaceGlobals, sizeof vexSurfaceGlobals);
}
