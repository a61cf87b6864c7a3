// Surfaces for the copy-up tests: a buffer with guard bytes before the first
// row, after the last and between each row's end and its pitch, and a naive
// reference copy written straight from the rotation table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "display/copyup.h"

// Bytes the guard pattern fills before the top row and after the bottom one.
constexpr size_t kCopyupGuard = 64;
constexpr uint8_t kCopyupGuardByte = 0xA5;

struct TestSurface {
    std::vector<uint8_t> mem;
    vexSurfaceInfo info;
};

// w x h pixels of type, each row padded by pad bytes; everything starts as
// the guard byte.
inline TestSurface makeSurface(int32_t w, int32_t h, vexSurfacePixelType type, int32_t pad = 0) {
    TestSurface s;
    const int32_t pitch = w * vexPixelBytes(type) + pad;
    s.mem.assign(2 * kCopyupGuard + size_t(pitch) * size_t(h), kCopyupGuardByte);
    s.info = {w, h, pitch, type, s.mem.data() + kCopyupGuard};
    return s;
}

inline uint8_t *pixelAt(const vexSurfaceInfo &s, int32_t x, int32_t y) {
    return static_cast<uint8_t *>(s.data) + ptrdiff_t(y) * s.pitch + ptrdiff_t(x) * vexPixelBytes(s.pixelType);
}

inline uint32_t readAt(const vexSurfaceInfo &s, int32_t x, int32_t y) {
    const uint8_t *p = pixelAt(s, x, y);
    uint32_t v = 0;
    for (int32_t i = 0; i < vexPixelBytes(s.pixelType); ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}

inline void writeAt(const vexSurfaceInfo &s, int32_t x, int32_t y, uint32_t v) {
    uint8_t *p = pixelAt(s, x, y);
    for (int32_t i = 0; i < vexPixelBytes(s.pixelType); ++i) p[i] = uint8_t(v >> (8 * i));
}

// The part of a value that a pixel of type holds.
inline uint32_t storedBits(vexSurfacePixelType type, uint32_t v) {
    const int32_t bytes = vexPixelBytes(type);
    return bytes >= 4 ? v : v & ((1u << (8 * bytes)) - 1);
}

// Random bytes in every pixel; padding keeps the guard byte.
inline void fillRandom(const vexSurfaceInfo &s, std::mt19937 &rng) {
    for (int32_t y = 0; y < s.height; ++y)
        for (int32_t x = 0; x < s.width; ++x) writeAt(s, x, y, uint32_t(rng()));
}

// The source pixel that destination (xd, yd) shows: the rotation table, with
// nearest-neighbour indices (rounded down) along each destination axis when
// the sizes differ.
struct SourcePoint {
    int32_t x, y;
};

inline SourcePoint sourceFor(int32_t xd, int32_t yd, int32_t w, int32_t h, int32_t ws, int32_t hs, int32_t d) {
    const bool turned = d == 1 || d == 3;
    const int64_t spanX = turned ? hs : ws, spanY = turned ? ws : hs;
    const int32_t i = int32_t(int64_t(xd) * spanX / w), j = int32_t(int64_t(yd) * spanY / h);
    switch (d) {
    case 1: return {j, hs - 1 - i};
    case 2: return {ws - 1 - i, hs - 1 - j};
    case 3: return {ws - 1 - j, i};
    default: return {i, j};
    }
}

inline uint32_t convertPixel(vexSurfacePixelType from, vexSurfacePixelType to, uint32_t p) {
    uint8_t r = 0, g = 0, b = 0;
    vexCopyupGetRGB(from, p, &r, &g, &b);
    return vexCopyupConvertRGB(to, r, g, b);
}

// What the copy writes, pixel by pixel, into dst.
// Same type, upright and the same size moves bytes as they are; anything
// else goes through the components.
inline void referenceCopy(const vexSurfaceInfo &src, const vexSurfaceInfo &dst, int32_t d) {
    const bool raw = src.pixelType == dst.pixelType && d == 0 && src.width == dst.width && src.height == dst.height;
    for (int32_t yd = 0; yd < dst.height; ++yd) {
        for (int32_t xd = 0; xd < dst.width; ++xd) {
            const SourcePoint p = sourceFor(xd, yd, dst.width, dst.height, src.width, src.height, d);
            uint32_t v = readAt(src, p.x, p.y);
            if (!raw) v = convertPixel(src.pixelType, dst.pixelType, v);
            writeAt(dst, xd, yd, v);
        }
    }
}

// A second surface with the same bytes (its data pointer into its own
// buffer).
inline TestSurface cloneSurface(const TestSurface &s) {
    TestSurface c;
    c.mem = s.mem;
    c.info = s.info;
    c.info.data = c.mem.data() + kCopyupGuard;
    return c;
}

// The sixteen codes an application surface may have.
inline std::vector<vexSurfacePixelType> allPixelTypes() {
    std::vector<vexSurfacePixelType> v;
    for (int32_t order : {0x400, 0x800})
        for (int32_t low : {0x21, 0x22, 0x23, 0x26, 0x35, 0x44, 0x45, 0x47}) v.push_back(order | low);
    return v;
}
