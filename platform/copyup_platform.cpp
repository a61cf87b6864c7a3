// The copy-up's fast paths: RGB565 into ARGB8888 (either order of red and
// blue) and ARGB8888 into RGB565, upright or turned, at equal size. Each
// writes exactly what the generic copy writes; the conversion is inline and
// rows go in runs of sixteen pixels, then the rest.
#include <cstddef>
#include <cstring>

#include "display/copyup.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixels are little-endian words");

namespace {

enum FastPair { PAIR_565_TO_8888, PAIR_565_TO_8888_BLUE_HIGH, PAIR_8888_TO_565 };

constexpr vexSurfacePixelType kArgbBlueHigh = (VEX_PIXEL_ARGB8888 & 0x7F) | VEX_PIXEL_BLUE_HIGH;

// Five bits of red to 23-19, six of green to 15-10, five of blue to 7-3.
inline uint32_t from565(uint32_t p) {
    return 0xFF000000u | (p >> 11) << 19 | (p >> 5 & 0x3F) << 10 | (p & 0x1F) << 3;
}

// As from565 with red and blue exchanging places in the result.
inline uint32_t from565BlueHigh(uint32_t p) {
    return 0xFF000000u | (p & 0x1F) << 19 | (p >> 5 & 0x3F) << 10 | (p >> 11) << 3;
}

inline uint32_t to565(uint32_t p) { return (p >> 19 & 0x1F) << 11 | (p >> 10 & 0x3F) << 5 | (p >> 3 & 0x1F); }

template <int Pair>
inline void convertOne(const uint8_t *s, uint8_t *d) {
    if constexpr (Pair == PAIR_8888_TO_565) {
        uint32_t p;
        std::memcpy(&p, s, 4);
        const uint16_t v = uint16_t(to565(p));
        std::memcpy(d, &v, 2);
    } else {
        uint16_t p;
        std::memcpy(&p, s, 2);
        const uint32_t v = Pair == PAIR_565_TO_8888 ? from565(p) : from565BlueHigh(p);
        std::memcpy(d, &v, 4);
    }
}

constexpr ptrdiff_t kSrcBytes[] = {2, 2, 4};
constexpr ptrdiff_t kDstBytes[] = {4, 4, 2};

// One destination row of n pixels from a source run that starts at s and
// moves step bytes a pixel. Step is a constant for the upright copies, so
// that those loops see contiguous data.
template <int Pair, ptrdiff_t Step>
inline void runRow(const uint8_t *s, ptrdiff_t step, uint8_t *d, int32_t n) {
    if constexpr (Step != 0) step = Step;
    constexpr ptrdiff_t db = kDstBytes[Pair];
    int32_t x = 0;
    for (; x + 16 <= n; x += 16) {
        for (int i = 0; i < 16; ++i) convertOne<Pair>(s + i * step, d + i * db);
        s += 16 * step;
        d += 16 * db;
    }
    for (; x < n; ++x) {
        convertOne<Pair>(s, d);
        s += step;
        d += db;
    }
}

// The destination in row order; (start, pixel step, row step) is where the
// rotation begins in the source and how it moves.
template <int Pair>
void copyFast(const vexSurfaceInfo *src, const vexSurfaceInfo *dst, vexSurfaceBlitDirection dir) {
    constexpr ptrdiff_t sb = kSrcBytes[Pair];
    const int32_t w = dst->width, h = dst->height;
    const ptrdiff_t sp = src->pitch, dp = dst->pitch;
    const uint8_t *base = static_cast<const uint8_t *>(src->data);
    uint8_t *drow = static_cast<uint8_t *>(dst->data);
    const ptrdiff_t lastRow = ptrdiff_t(src->height - 1) * sp, lastCol = ptrdiff_t(src->width - 1) * sb;
    switch (dir) {
    case 0:
        for (int32_t y = 0; y < h; ++y, drow += dp) runRow<Pair, sb>(base + y * sp, 0, drow, w);
        break;
    case 1:  // destination row y is source column y, read upwards
        for (int32_t y = 0; y < h; ++y, drow += dp) runRow<Pair, 0>(base + lastRow + y * sb, -sp, drow, w);
        break;
    case 2:  // rows bottom up, each right to left
        for (int32_t y = 0; y < h; ++y, drow += dp)
            runRow<Pair, -sb>(base + lastRow - y * sp + lastCol, 0, drow, w);
        break;
    default:  // destination row y is source column Ws-1-y, read downwards
        for (int32_t y = 0; y < h; ++y, drow += dp) runRow<Pair, 0>(base + lastCol - y * sb, sp, drow, w);
        break;
    }
}

}  // namespace

int32_t vexDoCopyup_platform(const vexSurfaceInfo *src, const vexSurfaceInfo *dst, vexSurfaceBlitDirection d) {
    if (d < 0 || d > 3) return 1;
    const bool turned = d == 1 || d == 3;
    const int32_t ws = turned ? src->height : src->width, hs = turned ? src->width : src->height;
    if (ws != dst->width || hs != dst->height) return 1;
    const int32_t s = src->pixelType, t = dst->pixelType;
    if (s == VEX_PIXEL_RGB565 && t == VEX_PIXEL_ARGB8888) {
        copyFast<PAIR_565_TO_8888>(src, dst, d);
    } else if (s == VEX_PIXEL_RGB565 && t == kArgbBlueHigh) {
        copyFast<PAIR_565_TO_8888_BLUE_HIGH>(src, dst, d);
    } else if (s == VEX_PIXEL_ARGB8888 && t == VEX_PIXEL_RGB565) {
        copyFast<PAIR_8888_TO_565>(src, dst, d);
    } else {
        return 1;
    }
    return 0;
}
