// Setting the application surface up: its pixel type, pitch, buffer and
// rotation against the window's buffer. The module allocates a buffer only
// when the application neither gives one nor can draw into the window's;
// one earlier buffer is kept back, so that an application that turns to and
// fro allocates once for each shape.
#include <climits>

#include "base/error_slots.h"
#include "display/surface.h"
#include "memory/memory.h"

namespace {

void refuse(int32_t code, int32_t priority) { vexErrorSet_internal(VEX_MODULE_SURFACE, code, priority); }

// A zero-filled buffer of bytes; fresh pages are zero already. Null when the
// size cannot be had.
void *allocateBuffer(int64_t bytes) {
    if (bytes <= 0 || bytes > INT32_MAX) return nullptr;
    return vexMallocOSGuarded(static_cast<int32_t>(bytes), "Surface", 0);
}

// The application's own buffer goes to the cache, freeing what was there.
void cacheInsert() {
    vexSurfaceGlobalsRecord &g = vexSurfaceGlobals;
    if (g.cacheValid && g.cache.data != g.app.data) vexFreeOSGuarded(g.cache.data);
    g.cache = g.app;
    g.cacheValid = 1;
    g.ownsBuffer = 0;
}

bool sameShape(const vexSurfaceInfo &s, vexSurfacePixelType type, int32_t pitch, int32_t height) {
    return s.pixelType == type && s.pitch == pitch && s.height == height;
}

// Drawing straight into the window, or into a back buffer of its shape.
int32_t useWindow(vexSurfacePixelType type) {
    vexSurfaceGlobalsRecord &g = vexSurfaceGlobals;
    if (g.separateBuffer && g.ownsBuffer) cacheInsert();
    g.ownsBuffer = 0;
    if (!g.doubleBufferEnabled) {
        g.app = g.device;
        g.separateBuffer = 0;
        return 0;
    }
    const int64_t bytes = int64_t{g.device.height} * g.device.pitch;
    vexSurfaceInfo &back = g.doubleBuffer;
    if (back.data && int64_t{back.height} * back.pitch == bytes) {
        back = {g.device.width, g.device.height, g.device.pitch, g.device.pixelType, back.data};
    } else {
        if (g.ownsDoubleBuffer) vexFreeOSGuarded(back.data);
        back = g.device;
        back.data = allocateBuffer(bytes);
        g.ownsDoubleBuffer = back.data ? 1 : 0;
        if (!back.data) {
            // Nothing of the window's own stays behind in a record this
            // module frees.
            refuse(VEX_ERR_NO_MEMORY, 1);
            g.app = g.device;
            g.app.pixelType = type;
            g.app.data = nullptr;
            g.separateBuffer = 0;
            return 1;
        }
    }
    g.app = back;
    g.separateBuffer = 1;
    return 0;
}

// A buffer of the module's own, height x pitch bytes.
int32_t useOwnBuffer(vexSurfacePixelType type, int32_t pitch, int32_t height) {
    vexSurfaceGlobalsRecord &g = vexSurfaceGlobals;
    if (g.separateBuffer && g.ownsBuffer && sameShape(g.app, type, pitch, height)) return 0;
    if (g.cacheValid && sameShape(g.cache, type, pitch, height)) {
        if (g.ownsBuffer) {
            const vexSurfaceInfo was = g.app;
            g.app = g.cache;
            g.cache = was;
        } else {
            g.app = g.cache;
            g.cacheValid = 0;
        }
        g.ownsBuffer = 1;
        g.separateBuffer = 1;
        return 0;
    }
    if (g.separateBuffer && g.ownsBuffer) cacheInsert();
    const int64_t bytes = int64_t{height} * pitch;
    void *data = nullptr;
    if (bytes > 0) {
        data = allocateBuffer(bytes);
        if (!data) {
            refuse(VEX_ERR_NO_MEMORY, 2);
            g.app = {g.app.width, g.app.height, pitch, type, nullptr};
            g.ownsBuffer = 0;
            g.separateBuffer = 0;
            return 1;
        }
    }
    g.app = {g.device.width, g.device.height, pitch, type, data};
    g.ownsBuffer = data ? 1 : 0;
    g.separateBuffer = 1;
    return 0;
}

}  // namespace

int32_t vexSurfaceSetup_internal(vexSurfacePixelType type, int32_t pitch, void *buffer, int32_t direction) {
    vexSurfaceGlobalsRecord &g = vexSurfaceGlobals;
    if (!vexPixelTypeAccepted(type) || static_cast<uint32_t>(direction) > 4) {
        refuse(VEX_ERR_ARGUMENT, 1);
        return 1;
    }
    const int32_t turn = direction == 4 ? 0 : (direction + g.deviceBlitDirection) & 3;
    const bool across = (turn & 1) != 0;
    const int32_t width = across ? g.device.height : g.device.width;
    const int32_t height = across ? g.device.width : g.device.height;
    const int32_t bpp = vexPixelBytes(type);
    const int64_t row = int64_t{width} * bpp;
    if (row > INT32_MAX) {
        refuse(VEX_ERR_NO_MEMORY, 2);
        return 1;
    }
    if (pitch != 0 && (pitch < row || pitch % bpp != 0)) {
        refuse(VEX_ERR_ARGUMENT, 1);
        return 1;
    }
    const bool intoWindow =
        !buffer && (pitch == 0 || pitch == g.device.pitch) && turn == 0 && type == g.device.pixelType;
    const int32_t ownPitch = pitch != 0 ? pitch : static_cast<int32_t>(row);
    if (!buffer && !intoWindow && int64_t{height} * ownPitch > INT32_MAX) {
        // No buffer of that size can exist: refused before anything changes.
        refuse(VEX_ERR_NO_MEMORY, 2);
        return 1;
    }
    g.requestedBlitDirection = direction;
    g.blitDirection = turn;

    int32_t result = 0;
    if (buffer) {
        if (g.separateBuffer && g.ownsBuffer) cacheInsert();
        g.separateBuffer = 1;
        g.ownsBuffer = 0;
        g.app = {g.device.width, g.device.height, ownPitch, type, buffer};
    } else if (intoWindow) {
        result = useWindow(type);
    } else {
        result = useOwnBuffer(type, ownPitch, height);
    }
    g.app.width = width;
    g.app.height = height;
    g.dirtyX0 = g.dirtyY0 = g.dirtyX1 = g.dirtyY1 = -1;
    return result;
}
