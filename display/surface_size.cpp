// A new window size and a turned display: the OS thread may learn of a size
// while the application draws, so it leaves the size for the application
// thread, which applies it at its next show.
#include "base/error_slots.h"
#include "device/device.h"
#include "display/surface.h"
#include "exec/callbacks.h"

// Missing values are filled in first, so both the immediate and the deferred path work with a
// complete size.
void vexSurfaceSetSize(int32_t applyNow, int32_t width, int32_t height, int32_t pitch) {
    vexSurfaceGlobalsRecord &g = vexSurfaceGlobals;
    if (width == 0) width = g.device.width;
    if (height == 0) height = g.device.height;
    // The pitch follows the new width, not the old pitch: 480 pixels at two bytes each give 960.
    if (pitch == 0) pitch = width != 0 ? width * vexPixelBytes(g.device.pixelType) : g.device.pitch;
    if (applyNow) {
        g.device.width = width;
        g.device.height = height;
        g.device.pitch = pitch;
        // The direction stays as it is; the call is made for its new set-up and its callback.
        vexSurfaceNotifyRotate(g.deviceBlitDirection, true);
        return;
    }
    g.pendingWidth.store(width, std::memory_order_relaxed);
    g.pendingHeight.store(height, std::memory_order_relaxed);
    g.pendingPitch.store(pitch, std::memory_order_relaxed);
    // Stored last, with release, so that a thread that sees the flag also sees the three values
    // above.
    g.pendingChange.store(1, std::memory_order_release);
    vexDeviceNotifyEvent(nullptr);
}

int32_t vexSurfaceApplyPendingChanges() {
    vexSurfaceGlobalsRecord &g = vexSurfaceGlobals;
    // Exchanging the flag lets one caller take each change, and a size left later raises it again.
    if (!g.pendingChange.exchange(0, std::memory_order_acq_rel)) return 0;
    bool sizeChanged = false;
    const int32_t width = g.pendingWidth.exchange(0, std::memory_order_relaxed);
    const int32_t height = g.pendingHeight.exchange(0, std::memory_order_relaxed);
    const int32_t pitch = g.pendingPitch.load(std::memory_order_relaxed);
    // Width 0 means no size is waiting: the device record stays, but the set-up and the callback
    // still run, with sameSize 1. The pitch is not cleared, since it is used only with a width.
    if (width != 0) {
        g.device.width = width;
        g.device.height = height;
        g.device.pitch = pitch;
        sizeChanged = true;
        // Before the set-up, which may copy the device's data pointer into the application surface
        // and so must find the new buffer there.
        vexSurfaceSizeApplied_platform(&g.device);
    }
    vexSurfaceNotifyRotate(g.deviceBlitDirection, sizeChanged);
    return 1;
}

void vexSurfaceNotifyRotate(int32_t direction, bool sizeChanged) {
    vexSurfaceGlobalsRecord &g = vexSurfaceGlobals;
    g.deviceBlitDirection = direction & 3;
    vexInternalCallBegin();
    // The requested direction is passed, not the one in force, because set-up adds the device's: 1
    // requested on a device at 1 gives 2, while a request of 4 stays unturned. The null buffer
    // means that one the application supplied is no longer used.
    vexSurfaceSetup_internal(g.app.pixelType, 0, nullptr, g.requestedBlitDirection);
    vexInternalCallEnd();
    vexSurfaceScreenSizeRecord record = {};
    record.sameSize = sizeChanged ? 0 : 1;
    // Read after the set-up, so that callbacks get the new shape; a quarter turn exchanges width
    // and height.
    record.width = g.app.width;
    record.height = g.app.height;
    record.direction = g.deviceBlitDirection;
    record.pitch = g.app.pitch;
    vexCallbackEvent e = vexCallbackEventMake(VEX_MODULE_SURFACE, VEX_SURFACE_CB_SCREEN_SIZE);
    e.data = &record;
    int32_t ignored = 0;
    vexCallbacksNotifyEvent(&e, &ignored);
}

// Tells what the lock demands, not how the screen stands: with no lock, both this and the
// landscape test are false.
bool vexSurfaceIsPortraitOrientation() {
    const int32_t lock = vexSurfaceGlobals.orientationLock;
    return lock == VEX_SURFACE_LOCK_PORTRAIT || lock == VEX_SURFACE_LOCK_FIXED_PORTRAIT;
}

bool vexSurfaceIsLandscapeOrientation() {
    const int32_t lock = vexSurfaceGlobals.orientationLock;
    return lock == VEX_SURFACE_LOCK_LANDSCAPE || lock == VEX_SURFACE_LOCK_FIXED_LANDSCAPE;
}
