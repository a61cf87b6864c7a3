// Pictures for the SDL backend's tests: a pattern written into a window
// buffer, and the colour a window shows for each of its pixels.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/services/window.h"

namespace vextest {

// Writes a pattern whose neighbouring pixels differ, honouring the stride;
// seed changes every pixel. Alpha bytes vary too: the window ignores them.
inline void paintPattern(const vexWindowBuffer &b, uint32_t seed) {
    for (int32_t y = 0; y < b.height; ++y) {
        uint8_t *row = static_cast<uint8_t *>(b.data) + static_cast<size_t>(y) * b.stride;
        for (int32_t x = 0; x < b.width; ++x) {
            if (b.format == VEX_WINDOW_RGB565) {
                const uint32_t v = ((x * 3 + seed) & 31) << 11 | ((y * 5 + seed * 7) & 63) << 5 | ((x + y + seed) & 31);
                row[2 * x] = static_cast<uint8_t>(v);
                row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
            } else {
                row[4 * x] = static_cast<uint8_t>(x * 7 + seed * 13);         // B
                row[4 * x + 1] = static_cast<uint8_t>(y * 11 + seed * 29);    // G
                row[4 * x + 2] = static_cast<uint8_t>(x * y + seed * 3 + 1);  // R
                row[4 * x + 3] = static_cast<uint8_t>(x + seed);              // A or unused
            }
        }
    }
}

// 0xRRGGBB of buffer pixel (x, y), 16-bit colours widened by repeating
// their top bits.
inline uint32_t shownColour(const vexWindowBuffer &b, int32_t x, int32_t y) {
    const uint8_t *p = static_cast<const uint8_t *>(b.data) + static_cast<size_t>(y) * b.stride;
    if (b.format == VEX_WINDOW_RGB565) {
        const uint32_t v = p[2 * x] | p[2 * x + 1] << 8;
        const uint32_t r = v >> 11, g = (v >> 5) & 63, bl = v & 31;
        return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (bl << 3 | bl >> 2);
    }
    return uint32_t{p[4 * x + 2]} << 16 | uint32_t{p[4 * x + 1]} << 8 | p[4 * x];
}

// A snapshot of a buffer's pixels, to compare with later.
struct Picture {
    int32_t width = 0, height = 0;
    // Which bits of a channel the buffer held: a screen widens 16-bit colours
    // its own way (SDL shows 0xFFFF as 0xFFFEFF), so only those compare.
    uint32_t bits = 0xFFFFFF;
    std::vector<uint32_t> rgb;  // 0xRRGGBB
    uint32_t at(int32_t x, int32_t y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

inline Picture pictureOf(const vexWindowBuffer &b) {
    Picture p;
    p.width = b.width;
    p.height = b.height;
    if (b.format == VEX_WINDOW_RGB565) p.bits = 0xF8FCF8;
    for (int32_t y = 0; y < b.height; ++y)
        for (int32_t x = 0; x < b.width; ++x) p.rgb.push_back(shownColour(b, x, y));
    return p;
}

// Where a screen of width x height pixels differs from the picture drawn
// scale times over with its top left at (left, top) and black elsewhere:
// the number of wrong pixels, and the first of them.
struct Mismatch {
    int64_t count = 0;
    int32_t x = -1, y = -1;
    uint32_t got = 0, want = 0;
};

template <typename PixelAt>
Mismatch compareScaled(const Picture &p, double scale, int32_t left, int32_t top, int32_t width, int32_t height,
                       PixelAt screen) {
    Mismatch m;
    const int32_t right = left + static_cast<int32_t>(p.width * scale + 0.5);
    const int32_t bottom = top + static_cast<int32_t>(p.height * scale + 0.5);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint32_t want = 0;
            if (x >= left && x < right && y >= top && y < bottom)
                want = p.at(static_cast<int32_t>((x - left) / scale), static_cast<int32_t>((y - top) / scale));
            const uint32_t got = screen(x, y) & 0xFFFFFF;
            if ((got & p.bits) != (want & p.bits)) {
                if (m.count++ == 0) {
                    m.x = x;
                    m.y = y;
                    m.got = got;
                    m.want = want;
                }
            }
        }
    }
    return m;
}

}  // namespace vextest
