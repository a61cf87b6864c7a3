// The copy-up: colour conversion between the pixel codes, and the generic
// copy that turns, scales and converts one pixel at a time. The fast paths
// of the platform layer are tried first and must write exactly what this
// file writes.
#include "display/copyup.h"

#include <cstddef>
#include <cstring>

namespace {

// The two families of codes: red high (0x400) or blue high (0x800). Any
// other bit above the byte count puts a code outside both.
enum CopyupOrder { ORDER_NONE, ORDER_RED_HIGH, ORDER_BLUE_HIGH };

CopyupOrder copyupOrder(vexSurfacePixelType type) {
    switch (type & ~0x7F) {
    case 0x400: return ORDER_RED_HIGH;
    case 0x800: return ORDER_BLUE_HIGH;
    default: return ORDER_NONE;
    }
}

// Pixels are little-endian words of one to four bytes; a byte count above
// four reads and writes the low four, a byte count of zero nothing.
uint32_t readPixel(const uint8_t *p, int32_t bytes) {
    switch (bytes) {
    case 0: return 0;
    case 1: return p[0];
    case 2: return uint32_t(p[0]) | uint32_t(p[1]) << 8;
    case 3: return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    default: return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
}

void writePixel(uint8_t *p, int32_t bytes, uint32_t v) {
    if (bytes > 4) bytes = 4;
    for (int32_t i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

// One axis of the nearest-neighbour walk: a 16.16 step from span source
// pixels over count destination pixels, rounded up so that equal spans step
// exactly one pixel and a shrink lands on floor(k * span / count). Rounding
// up lets a large stretch creep past the last pixel, so the walk's index is
// held to span - 1.
struct CopyupAxis {
    uint64_t step;
    uint64_t last;  // the highest index the walk may reach
};

CopyupAxis copyupAxis(int32_t span, int32_t count) {
    const uint64_t s = uint64_t(span), n = uint64_t(count);
    return {((s << 16) + n - 1) / n, s - 1};
}

// Moves an index along by one destination pixel's step.
void copyupAdvance(const CopyupAxis &axis, uint64_t *acc, uint64_t *index) {
    *acc += axis.step;
    if (*acc > 0xFFFF) {
        *index += *acc >> 16;
        *acc &= 0xFFFF;
        if (*index > axis.last) *index = axis.last;
    }
}

// Same type, upright, same size: bytes move as they are.
void copyRows(const vexSurfaceInfo *src, const vexSurfaceInfo *dst) {
    const int32_t bytes = vexPixelBytes(src->pixelType);
    const size_t rowBytes = size_t(src->width) * size_t(bytes);
    if (src->pitch == dst->pitch && int64_t(src->pitch) == int64_t(rowBytes)) {
        std::memcpy(dst->data, src->data, size_t(src->height) * rowBytes);
        return;
    }
    const uint8_t *s = static_cast<const uint8_t *>(src->data);
    uint8_t *d = static_cast<uint8_t *>(dst->data);
    for (int32_t y = 0; y < src->height; ++y) {
        std::memcpy(d + ptrdiff_t(y) * dst->pitch, s + ptrdiff_t(y) * src->pitch, rowBytes);
    }
}

}  // namespace

uint32_t vexCopyupConvertRGB(vexSurfacePixelType type, uint8_t r, uint8_t g, uint8_t b) {
    const CopyupOrder order = copyupOrder(type);
    if (order == ORDER_NONE) return 0;
    // The component in the high bits and the one in the low bits.
    const uint32_t hi = order == ORDER_RED_HIGH ? r : b;
    const uint32_t lo = order == ORDER_RED_HIGH ? b : r;
    const uint32_t gr = g;
    switch (type & 0xF) {
    case 1: return (hi >> 4) << 8 | (gr & 0xF0) | lo >> 4;
    case 2: return (hi >> 3) << 11 | (gr >> 2) << 5 | lo >> 3;
    case 3: return 0x8000u | (hi >> 3) << 10 | (gr >> 3) << 5 | lo >> 3;
    case 4: return 0xFF000000u | (hi >> 2) << 12 | (gr >> 2) << 6 | lo >> 2;
    case 5: return 0xFF000000u | hi << 16 | gr << 8 | lo;
    case 6: return (hi >> 3) << 11 | (gr >> 3) << 6 | (lo >> 3) << 1;
    case 7: return hi << 24 | gr << 16 | lo << 8 | 0xFFu;
    default: return 0;
    }
}

void vexCopyupGetRGB(vexSurfacePixelType type, uint32_t p, uint8_t *r, uint8_t *g, uint8_t *b) {
    const CopyupOrder order = copyupOrder(type);
    if (order == ORDER_NONE) return;
    uint32_t hi, gr, lo;
    switch (type & 0xF) {
    case 1: hi = (p >> 8 & 0xF) << 4; gr = (p >> 4 & 0xF) << 4; lo = (p & 0xF) << 4; break;
    case 2: hi = (p >> 11 & 0x1F) << 3; gr = (p >> 5 & 0x3F) << 2; lo = (p & 0x1F) << 3; break;
    case 3: hi = (p >> 10 & 0x1F) << 3; gr = (p >> 5 & 0x1F) << 3; lo = (p & 0x1F) << 3; break;
    case 4: hi = (p >> 12 & 0x3F) << 2; gr = (p >> 6 & 0x3F) << 2; lo = (p & 0x3F) << 2; break;
    case 5: hi = p >> 16 & 0xFF; gr = p >> 8 & 0xFF; lo = p & 0xFF; break;
    case 6: hi = (p >> 11 & 0x1F) << 3; gr = (p >> 6 & 0x1F) << 3; lo = (p >> 1 & 0x1F) << 3; break;
    case 7: hi = p >> 24; gr = p >> 16 & 0xFF; lo = p >> 8 & 0xFF; break;
    default: return;
    }
    *r = uint8_t(order == ORDER_RED_HIGH ? hi : lo);
    *g = uint8_t(gr);
    *b = uint8_t(order == ORDER_RED_HIGH ? lo : hi);
}

void vexDoCopyup(const vexSurfaceInfo *src, const vexSurfaceInfo *dst, vexSurfaceBlitDirection d) {
    if (vexDoCopyup_platform(src, dst, d) == 1) vexDoCopyupGeneric(src, dst, d);
}

// Walks the destination row by row, left to right; each destination pixel
// takes the source pixel the rotation puts there, nearest neighbour when the
// sizes differ. A direction outside 1-3 copies upright.
void vexDoCopyupGeneric(const vexSurfaceInfo *src, const vexSurfaceInfo *dst, vexSurfaceBlitDirection d) {
    const int32_t w = dst->width, h = dst->height;
    const int32_t ws = src->width, hs = src->height;
    if (w <= 0 || h <= 0 || ws <= 0 || hs <= 0) return;
    if (d < 1 || d > 3) d = 0;

    if (src->pixelType == dst->pixelType && d == 0 && ws == w && hs == h) {
        copyRows(src, dst);
        return;
    }

    const int32_t sBytes = vexPixelBytes(src->pixelType), dBytes = vexPixelBytes(dst->pixelType);
    const ptrdiff_t sp = src->pitch, bpp = sBytes;
    const uint8_t *base = static_cast<const uint8_t *>(src->data);
    const ptrdiff_t lastRow = ptrdiff_t(hs - 1) * sp, lastCol = ptrdiff_t(ws - 1) * bpp;
    // Where the walk starts, and how one pixel and one row of the
    // destination move through the source.
    const uint8_t *start;
    ptrdiff_t pixelStep, rowStep;
    int32_t spanX, spanY;
    switch (d) {
    case 1: start = base + lastRow; pixelStep = -sp; rowStep = bpp; spanX = hs; spanY = ws; break;
    case 2: start = base + lastRow + lastCol; pixelStep = -bpp; rowStep = -sp; spanX = ws; spanY = hs; break;
    case 3: start = base + lastCol; pixelStep = sp; rowStep = -bpp; spanX = hs; spanY = ws; break;
    default: start = base; pixelStep = bpp; rowStep = sp; spanX = ws; spanY = hs; break;
    }
    const CopyupAxis ax = copyupAxis(spanX, w), ay = copyupAxis(spanY, h);
    const vexSurfacePixelType sType = src->pixelType, dType = dst->pixelType;

    uint8_t *drow = static_cast<uint8_t *>(dst->data);
    uint64_t accY = 0, iy = 0;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t *srow = start + ptrdiff_t(iy) * rowStep;
        uint8_t *out = drow;
        uint64_t accX = 0, ix = 0;
        for (int32_t x = 0; x < w; ++x) {
            uint8_t r = 0, g = 0, b = 0;
            vexCopyupGetRGB(sType, readPixel(srow + ptrdiff_t(ix) * pixelStep, sBytes), &r, &g, &b);
            writePixel(out, dBytes, vexCopyupConvertRGB(dType, r, g, b));
            out += dBytes;
            copyupAdvance(ax, &accX, &ix);
        }
        copyupAdvance(ay, &accY, &iy);
        drow += dst->pitch;
    }
}

// The rectangle must lie inside the source, and where the rotation puts it
// inside the destination; anything else copies nothing.
void vexDoCopyupSubRect(const vexSurfaceInfo *src, const vexSurfaceInfo *dst, vexSurfaceBlitDirection d, int32_t x,
                        int32_t y, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0 || x < 0 || y < 0) return;
    if (d < 1 || d > 3) d = 0;
    const int64_t ws = src->width, hs = src->height;
    const int64_t x1 = int64_t(x) + w, y1 = int64_t(y) + h;
    if (x1 > ws || y1 > hs) return;

    int64_t left, top, dw, dh;
    switch (d) {
    case 1: left = hs - y1; top = x; dw = h; dh = w; break;
    case 2: left = ws - x1; top = hs - y1; dw = w; dh = h; break;
    case 3: left = y; top = ws - x1; dw = h; dh = w; break;
    default: left = x; top = y; dw = w; dh = h; break;
    }
    if (left + dw > dst->width || top + dh > dst->height) return;

    const int64_t sOff = int64_t(y) * src->pitch + int64_t(x) * vexPixelBytes(src->pixelType);
    const int64_t dOff = top * dst->pitch + left * vexPixelBytes(dst->pixelType);
    const vexSurfaceInfo s = {w, h, src->pitch, src->pixelType, static_cast<uint8_t *>(src->data) + sOff};
    const vexSurfaceInfo t = {int32_t(dw), int32_t(dh), dst->pitch, dst->pixelType,
                              static_cast<uint8_t *>(dst->data) + dOff};
    vexDoCopyup(&s, &t, d);
}
