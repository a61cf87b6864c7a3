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

// One pixel of each pair, for the ends of rows. RGB565 into ARGB8888: red
// (p >> 11) to 23-19, green (p >> 5 & 0x3F) to 15-10, blue (p & 0x1F) to
// 7-3, alpha all ones; blue high exchanges red's and blue's places.
// ARGB8888 into RGB565 takes bits 23-19, 15-10 and 7-3 into 15-11, 10-5 and
// 4-0.
template <int Pair>
inline void convertPixel(const uint8_t *s, uint8_t *d) {
    if constexpr (Pair == PAIR_8888_TO_565) {
        uint32_t p;
        std::memcpy(&p, s, 4);
        const uint16_t v = uint16_t((p >> 19 & 0x1F) << 11 | (p >> 10 & 0x3F) << 5 | (p >> 3 & 0x1F));
        std::memcpy(d, &v, 2);
    } else {
        uint16_t p16;
        std::memcpy(&p16, s, 2);
        const uint32_t p = p16;
        const uint32_t r = p >> 11, g = p >> 5 & 0x3F, b = p & 0x1F;
        const uint32_t v = Pair == PAIR_565_TO_8888 ? 0xFF000000u | r << 19 | g << 10 | b << 3
                                                    : 0xFF000000u | b << 19 | g << 10 | r << 3;
        std::memcpy(d, &v, 4);
    }
}

// Bytes of a source and of a destination pixel of each pair.
constexpr ptrdiff_t srcBytes(int pair) { return pair == PAIR_8888_TO_565 ? 4 : 2; }
constexpr ptrdiff_t dstBytes(int pair) { return pair == PAIR_8888_TO_565 ? 2 : 4; }

constexpr int kRun = 16;
// Destination rows a turned copy takes together: a band of them reads each
// source cache line once, before it leaves the first-level cache.
constexpr int32_t kBand = 64;
// Destination rows one pass over the source of a turned copy fills: each
// source row gives that many neighbouring pixels in 64-bit loads.
constexpr int kTileRows = 8;

// kRun contiguous source pixels, the lowest at s, into kRun destination
// pixels at d; backwards, the destination's first pixel is the source's
// last. The formulas work on 16-bit halves and the sizes are fixed, which
// lets the compiler convert the run in a few vector steps where it has
// them. No alignment is needed anywhere.
template <int Pair, bool Backward>
inline void convertRun(const uint8_t *s, uint8_t *d) {
    constexpr ptrdiff_t sb = srcBytes(Pair), db = dstBytes(Pair);
    if constexpr (Pair == PAIR_8888_TO_565) {
        for (int i = 0; i < kRun; ++i) {
            const uint8_t *p = s + (Backward ? kRun - 1 - i : i) * sb;
            uint16_t lo, hi;
            std::memcpy(&lo, p, 2);
            std::memcpy(&hi, p + 2, 2);
            const uint16_t v = uint16_t((hi << 8 & 0xF800) | (lo >> 5 & 0x07E0) | (lo >> 3 & 0x001F));
            std::memcpy(d + i * db, &v, 2);
        }
    } else {
        uint16_t lo[kRun], hi[kRun];
        for (int i = 0; i < kRun; ++i) {
            uint16_t p;
            std::memcpy(&p, s + (Backward ? kRun - 1 - i : i) * sb, 2);
            if constexpr (Pair == PAIR_565_TO_8888) {
                lo[i] = uint16_t((p & 0x07E0) << 5 | (p & 0x001F) << 3);
                hi[i] = uint16_t(0xFF00 | (p >> 8 & 0x00F8));
            } else {
                lo[i] = uint16_t((p & 0x07E0) << 5 | (p >> 11) << 3);
                hi[i] = uint16_t(0xFF00 | (p & 0x001F) << 3);
            }
        }
        for (int i = 0; i < kRun; ++i) {
            const uint32_t v = uint32_t(hi[i]) << 16 | lo[i];
            std::memcpy(d + i * db, &v, 4);
        }
    }
}

// Fewer than a run: n pixels step bytes apart from s, one at a time.
template <int Pair>
inline void convertRest(const uint8_t *s, ptrdiff_t step, uint8_t *d, int n) {
    constexpr ptrdiff_t db = dstBytes(Pair);
    for (int i = 0; i < n; ++i, s += step, d += db) convertPixel<Pair>(s, d);
}

// Upright or half turned: each destination row is one source row, read
// forwards from start or backwards from it.
template <int Pair, bool Backward>
void copyRowsOfRows(const uint8_t *start, ptrdiff_t rowStep, uint8_t *drow, ptrdiff_t dp, int32_t w, int32_t h) {
    constexpr ptrdiff_t sb = srcBytes(Pair), db = dstBytes(Pair);
    for (int32_t y = 0; y < h; ++y, start += rowStep, drow += dp) {
        const uint8_t *s = start;
        uint8_t *d = drow;
        int32_t x = 0;
        if constexpr (Backward) {
            for (; x + kRun <= w; x += kRun, s -= kRun * sb, d += kRun * db)
                convertRun<Pair, true>(s - (kRun - 1) * sb, d);
            convertRest<Pair>(s, -sb, d, int(w - x));
        } else {
            for (; x + kRun <= w; x += kRun, s += kRun * sb, d += kRun * db) convertRun<Pair, false>(s, d);
            convertRest<Pair>(s, sb, d, int(w - x));
        }
    }
}

// One destination row of a turned copy: a full run of source pixels step
// bytes apart goes through a buffer, then converts.
template <int Pair>
inline void gatherRun(const uint8_t *s, ptrdiff_t step, uint8_t *d) {
    constexpr ptrdiff_t sb = srcBytes(Pair);
    uint8_t buf[kRun * sb];
    for (int i = 0; i < kRun; ++i) std::memcpy(buf + i * sb, s + i * step, sb);
    convertRun<Pair, false>(buf, d);
}

// kTileRows destination rows by a run: each source row along the run
// holds the tile's pixels for that column side by side, read in 64-bit
// words and spread over the rows' buffers. In a three-quarter turn the
// source order of the rows is reversed (Reversed); lowest is the lowest
// address the first column's words start at.
template <int Pair, bool Reversed>
inline void convertTile(const uint8_t *lowest, ptrdiff_t step, uint8_t *d, ptrdiff_t dp) {
    constexpr ptrdiff_t sb = srcBytes(Pair);
    constexpr int words = int(kTileRows * sb / 8), perWord = int(8 / sb);
    uint8_t buf[kTileRows][kRun * sb];
    if constexpr (sb == 2) {
        // Four source rows by four pixels in four words, turned in the
        // words: four stores where sixteen would do it pixel by pixel.
        constexpr uint64_t even = 0x0000FFFF0000FFFFull, low = 0x00000000FFFFFFFFull;
        for (int i = 0; i < kRun; i += 4) {
            for (int q = 0; q < words; ++q) {
                uint64_t a, b, c, e;
                std::memcpy(&a, lowest + (i + 0) * step + 8 * q, 8);
                std::memcpy(&b, lowest + (i + 1) * step + 8 * q, 8);
                std::memcpy(&c, lowest + (i + 2) * step + 8 * q, 8);
                std::memcpy(&e, lowest + (i + 3) * step + 8 * q, 8);
                const uint64_t ab0 = (a & even) | (b & even) << 16, ab1 = (a >> 16 & even) | (b & ~even);
                const uint64_t ce0 = (c & even) | (e & even) << 16, ce1 = (c >> 16 & even) | (e & ~even);
                const uint64_t rows[4] = {(ab0 & low) | ce0 << 32, (ab1 & low) | ce1 << 32,
                                          ab0 >> 32 | (ce0 & ~low), ab1 >> 32 | (ce1 & ~low)};
                for (int j = 0; j < 4; ++j) {
                    const int k = q * 4 + j;
                    std::memcpy(&buf[Reversed ? kTileRows - 1 - k : k][i * sb], &rows[j], 8);
                }
            }
        }
        for (int k = 0; k < kTileRows; ++k) convertRun<Pair, false>(buf[k], d + k * dp);
        return;
    }
    for (int i = 0; i < kRun; ++i) {
        const uint8_t *p = lowest + i * step;
        for (int q = 0; q < words; ++q) {
            uint64_t word;
            std::memcpy(&word, p + 8 * q, 8);
            for (int j = 0; j < perWord; ++j) {
                const int k = q * perWord + j;
                const uint64_t v = word >> (8 * sb * j);
                std::memcpy(&buf[Reversed ? kTileRows - 1 - k : k][i * sb], &v, size_t(sb));
            }
        }
    }
    for (int k = 0; k < kTileRows; ++k) convertRun<Pair, false>(buf[k], d + k * dp);
}

// A quarter or three-quarter turn: each destination row is a source column
// (rowStep is +-1 pixel, pixelStep +-1 source row). Bands of destination
// rows go across in runs, so the few source lines a band reads stay cached
// until every pixel on them is used.
template <int Pair>
void copyTurned(const uint8_t *start, ptrdiff_t pixelStep, ptrdiff_t rowStep, uint8_t *dst, ptrdiff_t dp, int32_t w,
                int32_t h) {
    constexpr ptrdiff_t db = dstBytes(Pair);
    const bool reversed = rowStep < 0;
    for (int32_t y0 = 0; y0 < h; y0 += kBand) {
        const int32_t rows = h - y0 < kBand ? h - y0 : kBand;
        for (int32_t x = 0; x < w; x += kRun) {
            const int n = w - x < kRun ? int(w - x) : kRun;
            const uint8_t *s = start + ptrdiff_t(y0) * rowStep + ptrdiff_t(x) * pixelStep;
            uint8_t *d = dst + ptrdiff_t(y0) * dp + ptrdiff_t(x) * db;
            int32_t r = 0;
            if (n == kRun) {
                for (; r + kTileRows <= rows; r += kTileRows, s += kTileRows * rowStep, d += kTileRows * dp) {
                    if (reversed) convertTile<Pair, true>(s + (kTileRows - 1) * rowStep, pixelStep, d, dp);
                    else convertTile<Pair, false>(s, pixelStep, d, dp);
                }
                for (; r < rows; ++r, s += rowStep, d += dp) gatherRun<Pair>(s, pixelStep, d);
            } else {
                for (; r < rows; ++r, s += rowStep, d += dp) convertRest<Pair>(s, pixelStep, d, n);
            }
        }
    }
}

// Where the rotation starts in the source and how a destination pixel and
// row move through it.
template <int Pair>
void copyFast(const vexSurfaceInfo *src, const vexSurfaceInfo *dst, vexSurfaceBlitDirection dir) {
    constexpr ptrdiff_t sb = srcBytes(Pair);
    const int32_t w = dst->width, h = dst->height;
    if (w <= 0 || h <= 0) return;
    const ptrdiff_t sp = src->pitch, dp = dst->pitch;
    const uint8_t *base = static_cast<const uint8_t *>(src->data);
    uint8_t *d = static_cast<uint8_t *>(dst->data);
    const ptrdiff_t lastRow = ptrdiff_t(src->height - 1) * sp, lastCol = ptrdiff_t(src->width - 1) * sb;
    switch (dir) {
    case 0: copyRowsOfRows<Pair, false>(base, sp, d, dp, w, h); break;
    case 1: copyTurned<Pair>(base + lastRow, -sp, sb, d, dp, w, h); break;
    case 2: copyRowsOfRows<Pair, true>(base + lastRow + lastCol, -sp, d, dp, w, h); break;
    default: copyTurned<Pair>(base + lastCol, sp, -sb, d, dp, w, h); break;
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
