// The surface module's properties, colours and display choice.
#include "base/error_slots.h"
#include "base/modules_state.h"
#include "display/copyup.h"
#include "display/surface.h"
#include "exports_decl.h"

namespace {

// Asked first by the exported calls. When it is false they return their failure value (-1, 1 or 0)
// without setting an error.
bool moduleUp() { return vexDeviceIsInitialised(VEX_BIT_SURFACE); }

}  // namespace

// The result fits the application surface's present pixel type, so a set-up with another type
// makes values converted earlier stale.
uint32_t vexSurfaceConvertRGB_internal(uint8_t r, uint8_t g, uint8_t b) {
    return vexCopyupConvertRGB(vexSurfaceGlobals.app.pixelType, r, g, b);
}

extern "C" {

// Properties 0 to 3 describe the application surface and 4 to 7 the window's buffer. Pitch and
// pixel type are in opposite order in the two groups: 2 then 3, but 7 and 6.
int32_t vexSurfaceGetInt(int32_t property) {
    if (!moduleUp()) return -1;
    const vexSurfaceGlobalsRecord &g = vexSurfaceGlobals;
    switch (property) {
    case 0: return g.app.width;
    case 1: return g.app.height;
    case 2: return g.app.pitch;
    case 3: return g.app.pixelType;
    case 4: return g.device.width;
    case 5: return g.device.height;
    case 6: return g.device.pixelType;
    case 7: return g.device.pitch;
    case 8: return g.requestedBlitDirection;
    case 9: return 0;
    case 10: return 1;
    case 11: return g.deviceBlitDirection;
    // A window 1080 wide reports 1152 here, while property 4 still gives 1080.
    case 12: return vexSurfaceQuantise(g.device.width);
    case 13: return vexSurfaceQuantise(g.device.height);
    case 14: return g.orientationLock;
    default:
        vexErrorSet_internal(VEX_MODULE_SURFACE, VEX_ERR_ARGUMENT, 1);
        return -1;
    }
}

vexResult vexSurfaceSetInt(int32_t property, int32_t value) {
    if (!moduleUp()) return 1;
    // The cast turns a negative value into a large one, so the single comparison refuses both -1
    // and 5.
    if (property == 14 && static_cast<uint32_t>(value) <= 4) return vexSurfaceSetOrientationLock_platform(value);
    vexErrorSet_internal(VEX_MODULE_SURFACE, VEX_ERR_ARGUMENT, 1);
    return 1;
}

vexResult vexSurfaceSetup(int32_t pixelType, int32_t pitch, void *buffer, int32_t direction) {
    if (!moduleUp()) return 1;
    // Type, direction and pitch are checked in there, before the surface is changed.
    return vexSurfaceSetup_internal(pixelType, pitch, buffer, direction);
}

uint32_t vexSurfaceConvertRGB(uint8_t red, uint8_t green, uint8_t blue) {
    if (!moduleUp()) return 0;
    return vexSurfaceConvertRGB_internal(red, green, blue);
}

vexResult vexSurfaceSetDisplayID(int32_t displayId) {
    if (!moduleUp()) return 1;
    return vexSurfaceSetDisplayID_platform(displayId);
}

}  // extern "C"
