// The surface module over the window service: the window and its one
// buffer, made once per process and kept from one image to the next, and
// the post that shows it.
#include "base/error_slots.h"
#include "device/device.h"
#include "device/standin.h"
#include "display/surface.h"
#include "platform/services/services.h"

namespace {

const vexWindowBackend *window() {
    const vexServices *s = vexServicesGet();
    return s ? s->window : nullptr;
}

// The pixel type of a window format; 0 for one the module cannot draw.
vexSurfacePixelType pixelTypeOf(int32_t format) {
    switch (format) {
    case VEX_WINDOW_RGB565: return VEX_PIXEL_RGB565;
    case VEX_WINDOW_RGBA8888:
    case VEX_WINDOW_RGBX8888: return VEX_PIXEL_ARGB8888;
    default: return 0;
    }
}

// The window's buffer as a surface record; false when any part of it is
// missing or does not add up.
bool readBuffer(const vexWindowBackend *w, vexSurfaceInfo *out) {
    vexWindowBuffer b = {};
    if (w->getBuffer(&b) != 0 || !b.data) return false;
    const vexSurfacePixelType type = pixelTypeOf(b.format);
    if (type == 0 || b.width <= 0 || b.height <= 0) return false;
    if (int64_t{b.stride} < int64_t{b.width} * vexPixelBytes(type)) return false;
    *out = {b.width, b.height, b.stride, type, b.data};
    return true;
}

}  // namespace

int32_t vexSurfaceInit_platform() {
    const vexWindowBackend *w = window();
    // A window made for an earlier image stays; create does nothing then.
    return w && w->create(VEX_WINDOW_RGBA8888) == 0 ? 0 : 1;
}

int32_t vexSurfaceReadConfig_platform() {
    vexSurfaceGlobalsRecord &g = vexSurfaceGlobals;
    const vexWindowBackend *w = window();
    if (!w) return 1;
    int32_t displays = 0, width = 0, height = 0;
    if (w->displayCount(&displays) != 0 || displays < 1) return 1;
    if (w->displaySize(0, &width, &height) != 0 || width <= 0 || height <= 0) return 1;
    if (vexSurfaceStartOrientation_platform(&width, &height) != 0) return 1;
    // A buffer made for an earlier image stays as that image left it.
    vexSurfaceInfo device = {};
    if (!readBuffer(w, &device)) {
        if (w->createBuffer(width, height) != 0 || !readBuffer(w, &device)) return 1;
    }
    g.device = device;
    g.screenBuffer = device.data;
    w->fill(0);
    w->post(0, 0, device.width, device.height);
    vexSurfaceSetup_internal(g.app.pixelType, g.app.pitch, nullptr, g.requestedBlitDirection);
    return 0;
}

void vexSurfaceTerminate_platform() {}

int32_t vexSurfaceShow_platform() {
    vexSurfaceInfo device = {};
    vexSurfaceCopyToNative(&device);
    VEX_STANDIN("the video module punches its hole into the window's buffer here");
    return vexSurfacePost(0);
}

int32_t vexSurfacePost(int32_t) {
    const vexWindowBackend *w = window();
    const vexSurfaceInfo &d = vexSurfaceGlobals.device;
    if (!w) return 1;
    if (w->post(0, 0, d.width, d.height) != 0) return 1;
    g_vexFramesPosted.fetch_add(1);
    return 0;
}

void vexSurfaceLock() {}

int32_t vexSurfaceSetDisplayID_platform(int32_t id) {
    if (id == 0) return 0;
    vexErrorSet_internal(VEX_MODULE_SURFACE, VEX_ERR_ARGUMENT, 1);
    return 1;
}

void vexSurfaceSizeApplied_platform(vexSurfaceInfo *device) {
    const vexWindowBackend *w = window();
    if (!w) return;
    vexSurfaceInfo now = {};
    if (readBuffer(w, &now)) {
        device->data = now.data;
        device->pixelType = now.pixelType;
    }
    w->retireBuffer();
}
