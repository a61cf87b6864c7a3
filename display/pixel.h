// Pixel buffers as the display modules pass them around: a record that
// describes one buffer (it never owns the memory), the pixel codes, and the
// rotation applied when one buffer is copied into another.
#pragma once

#include <cstdint>

// A pixel code: bits 0-3 the layout index (1 to 7), bits 4-6 the bytes per
// pixel (0x10 one ... 0x40 four), 0x400 red in the high bits or 0x800 blue in
// the high bits.
typedef int32_t vexSurfacePixelType;

enum : int32_t {
    VEX_PIXEL_RGB444 = 0x421,
    VEX_PIXEL_RGB565 = 0x422,
    VEX_PIXEL_RGB555 = 0x423,
    VEX_PIXEL_RGB5551 = 0x426,
    VEX_PIXEL_RGB888 = 0x435,
    VEX_PIXEL_RGB666 = 0x444,
    VEX_PIXEL_ARGB8888 = 0x445,
    VEX_PIXEL_RGBA8888 = 0x447,
    VEX_PIXEL_BLUE_HIGH = 0x800,  // or'ed in place of 0x400: red and blue exchange places
};

// 0 none, 1 a quarter turn, 2 a half turn, 3 three quarters; 4 (setup only)
// no rotation whatever the device's.
typedef int32_t vexSurfaceBlitDirection;

// Five 32-bit fields on the target, in this order.
struct vexSurfaceInfo {
    int32_t width;
    int32_t height;
    int32_t pitch;  // bytes from one row's start to the next's
    vexSurfacePixelType pixelType;
    void *data;  // the top row's first byte
};

// Bytes per pixel, from bits 4-6 of the code.
inline int32_t vexPixelBytes(vexSurfacePixelType type) { return (type >> 4) & 7; }

// One of the sixteen codes an application surface may have.
inline bool vexPixelTypeAccepted(vexSurfacePixelType type) {
    const int32_t order = type & ~0x7F;
    if (order != 0x400 && order != 0x800) return false;
    switch (type & 0x7F) {
    case 0x21: case 0x22: case 0x23: case 0x26: case 0x35: case 0x44: case 0x45: case 0x47:
        return true;
    default:
        return false;
    }
}
