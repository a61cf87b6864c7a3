// Showing the application surface: what changed since the last show, the
// copy into the window's buffer (or a callback that does it), and the show
// itself.
#include <algorithm>

#include "base/error_slots.h"
#include "base/modules_state.h"
#include "display/copyup.h"
#include "display/surface.h"
#include "exec/callbacks.h"
#include "exports_decl.h"

namespace {

bool moduleUp() { return vexDeviceIsInitialised(VEX_BIT_SURFACE); }

void forgetDirty() {
    vexSurfaceGlobalsRecord &g = vexSurfaceGlobals;
    g.dirtyX0 = g.dirtyY0 = g.dirtyX1 = g.dirtyY1 = -1;
}

// Takes 64 bits so that a sum past the 32-bit range still clamps properly; a negative limit counts
// as 0.
int32_t clampTo(int64_t v, int32_t limit) {
    if (v < 0) return 0;
    if (limit < 0) limit = 0;
    return v > limit ? limit : static_cast<int32_t>(v);
}

// The rectangle inside the surface, edges in order, written back.
void clampDirty() {
    // Call this only once dirtyX0 is known not to be -1: clamping would turn that marker into 0,
    // and a whole copy into a partial one.
    vexSurfaceGlobalsRecord &g = vexSurfaceGlobals;
    g.dirtyX0 = clampTo(g.dirtyX0, g.app.width);
    g.dirtyX1 = clampTo(g.dirtyX1, g.app.width);
    g.dirtyY0 = clampTo(g.dirtyY0, g.app.height);
    g.dirtyY1 = clampTo(g.dirtyY1, g.app.height);
    if (g.dirtyX1 < g.dirtyX0) std::swap(g.dirtyX0, g.dirtyX1);
    if (g.dirtyY1 < g.dirtyY0) std::swap(g.dirtyY0, g.dirtyY1);
}

void markLocked() {
    vexSurfaceGlobalsRecord &g = vexSurfaceGlobals;
    // The platform hears of the first lock after a show only; vexSurfaceShow clears the flag
    // again.
    if (g.locked) return;
    g.locked = 1;
    vexSurfaceLock();
}

}  // namespace

// out is filled before any of the early returns, so the caller has the device surface even when
// nothing is copied.
void vexSurfaceCopyToNative(vexSurfaceInfo *out) {
    vexSurfaceGlobalsRecord &g = vexSurfaceGlobals;
    if (out) *out = g.device;
    vexSurfaceCopyupRecord record = {g.app, g.device, 0, 0, g.device.width, g.device.height, 0};
    // Under a rotation the callback gets the application surface as its destination too. Its
    // answer then does not end the call, and the turning copy below still runs.
    if (g.blitDirection != 0) record.destination = g.app;
    vexCallbackEvent e = vexCallbackEventMake(VEX_MODULE_SURFACE, VEX_SURFACE_CB_COPYUP);
    e.data = &record;
    int32_t taken = 0;
    if (vexCallbacksNotifyEvent(&e, &taken) == 0 && taken != 0 && g.blitDirection == 0) return;
    // The application draws straight into the window's buffer, so there is nothing to copy.
    if (g.app.data == g.device.data) return;
    // A surface whose buffer could not be had has nothing to give, and a
    // window without a buffer nothing to take it.
    if (!g.app.data || !g.device.data) return;
    if (g.dirtyX0 == -1) {
        vexDoCopyup(&g.app, &g.device, g.blitDirection);
        return;
    }
    clampDirty();
    const int32_t w = g.dirtyX1 - g.dirtyX0, h = g.dirtyY1 - g.dirtyY0;
    if (w == 0 || h == 0) return;
    // The rectangle is in the application surface's coordinates; the copy works out where the
    // rotation puts it.
    vexDoCopyupSubRect(&g.app, &g.device, g.blitDirection, g.dirtyX0, g.dirtyY0, w, h);
}

void vexSurfaceBlank(uint8_t fill) {
    vexSurfaceGlobalsRecord &g = vexSurfaceGlobals;
    markLocked();
    if (!g.app.data || g.app.width <= 0 || g.app.height <= 0) return;
    // Only the pixels of a row are filled, not the rest of its pitch: 320 pixels of RGB565 are 640
    // bytes, even if the pitch is 1024. Each byte gets fill, so it is a byte pattern and not a
    // colour.
    const int64_t row = int64_t{g.app.width} * vexPixelBytes(g.app.pixelType);
    auto *p = static_cast<uint8_t *>(g.app.data);
    for (int32_t y = 0; y < g.app.height; ++y) std::fill_n(p + int64_t{y} * g.app.pitch, row, fill);
}

extern "C" {

// A set-up may replace the buffer, so the pointer holds only until the next one. It is null when
// the buffer could not be allocated.
void *vexSurfacePtr(void) {
    if (!moduleUp()) return nullptr;
    markLocked();
    return vexSurfaceGlobals.app.data;
}

void vexSurfaceInvalidate(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!moduleUp()) return;
    vexSurfaceGlobalsRecord &g = vexSurfaceGlobals;
    // A negative size reaches back from the corner: x 50 with width -20 gives 30 to 50. The 64-bit
    // sums cannot overflow.
    int64_t x0 = x, y0 = y, x1 = int64_t{x} + width, y1 = int64_t{y} + height;
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    // The record keeps one rectangle, so separate areas merge with the gap between them: 10 to 20
    // and 30 to 40 become 10 to 40.
    if (g.dirtyX0 != -1) {
        x0 = std::min<int64_t>(x0, g.dirtyX0);
        y0 = std::min<int64_t>(y0, g.dirtyY0);
        x1 = std::max<int64_t>(x1, g.dirtyX1);
        y1 = std::max<int64_t>(y1, g.dirtyY1);
    }
    // Clamped edges are never -1, so a rectangle wholly outside leaves an empty area, and the next
    // show copies nothing, not everything.
    g.dirtyX0 = clampTo(x0, g.app.width);
    g.dirtyY0 = clampTo(y0, g.app.height);
    g.dirtyX1 = clampTo(x1, g.app.width);
    g.dirtyY1 = clampTo(y1, g.app.height);
}

int32_t vexSurfaceShow(void) {
    if (!moduleUp()) return 1;
    vexSurfaceGlobalsRecord &g = vexSurfaceGlobals;
    int32_t result = 1;
    // A waiting size is applied in place of the show: nothing is copied or posted, and the result
    // is 1. The acquire pairs with the release store in vexSurfaceSetSize.
    if (g.pendingChange.load(std::memory_order_acquire)) {
        vexSurfaceApplyPendingChanges();
    } else {
        result = vexSurfaceShow_platform();
    }
    // Done even after a failed show, so the areas marked before it are not carried over to the
    // next.
    forgetDirty();
    g.locked = 0;
    return result;
}

}  // extern "C"
