// Debug text drawn straight into the application surface, in the debug
// font at the debug module's scale, colour and background.
#include <algorithm>
#include <cstring>

#include "device/debug.h"
#include "display/pixel.h"
#include "display/surface.h"
#include "exports_decl.h"

namespace {

// Sizes and pitch are 64-bit so that positions scaled by the text size, and byte offsets into the
// surface, are computed without 32-bit overflow. The pitch and bpp count bytes.
struct Canvas {
    uint8_t *base;
    int64_t width, height, pitch;
    int32_t bpp;
};

// How a set and a clear font pixel are drawn.
struct Ink {
    bool xorSet;
    uint32_t set;
    bool clearDrawn;
    uint32_t clear;
};

// Writes the low byte of value first. In XOR mode value is ignored and every bit is flipped, so
// drawing the same pixel twice restores it.
void storePixel(uint8_t *p, int32_t bpp, uint32_t value, bool xorMode) {
    for (int32_t i = 0; i < bpp; ++i) {
        if (xorMode) {
            p[i] ^= 0xFF;
        } else {
            p[i] = static_cast<uint8_t>(value >> (8 * i));
        }
    }
}

// An s x s block at (x, y), the part inside the surface only.
void fillBlock(const Canvas &c, int64_t x, int64_t y, int64_t s, uint32_t value, bool xorMode) {
    // A block wholly outside gives an empty range and the loops do nothing. With x = -3 and s = 4,
    // x0 is 0 and x1 is 1, so one column is drawn.
    const int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(x + s, c.width);
    const int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(y + s, c.height);
    for (int64_t row = y0; row < y1; ++row) {
        uint8_t *p = c.base + row * c.pitch + x0 * c.bpp;
        for (int64_t col = x0; col < x1; ++col, p += c.bpp) storePixel(p, c.bpp, value, xorMode);
    }
}

void drawGlyph(const Canvas &c, const Ink &ink, int64_t x, int64_t y, int64_t s, uint8_t code, bool opaque,
               bool inverse) {
    // Bytes from 128 up have no glyph in the table and take glyph 0.
    const uint8_t *glyph = vexDebugFont[code < 128 ? code : 0];
    const int32_t rows = opaque ? 8 : 7;
    for (int32_t r = 0; r < rows; ++r) {
        uint8_t bits = r < 7 ? glyph[r] : 0;
        // Only the low six columns are inverted, so columns 6 and 7 stay clear. The eighth row of
        // an opaque cell, blank otherwise, becomes solid across those six.
        if (inverse) bits = static_cast<uint8_t>(~bits & 0x3F);
        for (int32_t col = 0; col < 8; ++col) {
            const int64_t bx = x + col * s, by = y + r * s;
            if (bits & (1u << col)) {
                fillBlock(c, bx, by, s, ink.set, ink.xorSet);
            } else if (ink.clearDrawn) {
                // Clear pixels are stored plainly even when set ones are XORed. They cover all
                // eight columns, so at the default advance of 6 * s the next glyph overdraws the
                // last two.
                fillBlock(c, bx, by, s, ink.clear, false);
            }
        }
    }
}

}  // namespace

extern "C" void vexDebugPrint(int32_t x, int32_t y, const char *text, vexBool wrap) {
    if (!text) return;
    auto *base = static_cast<uint8_t *>(vexSurfacePtr());
    if (!base) return;
    const Canvas c = {base, vexSurfaceGetInt(0), vexSurfaceGetInt(1), vexSurfaceGetInt(2),
                      vexPixelBytes(vexSurfaceGetInt(3))};
    if (c.width <= 0 || c.height <= 0 || c.bpp == 0) return;

    const vexDebugGlobalsRecord &d = vexDebugGlobals;
    const int64_t s = d.textScale < 1 ? 1 : d.textScale;
    const int64_t advance = d.charWidth > 0 ? d.charWidth : 6 * s;
    const int64_t lineHeight = d.lineHeight > 0 ? d.lineHeight : 9 * s;
    const bool opaque = (d.textBackground & VEX_DEBUG_TEXT_OPAQUE) != 0;
    const bool inverse = (d.textBackground & VEX_DEBUG_TEXT_INVERSE) != 0;
    Ink ink = {false, 0, opaque || inverse, vexSurfaceConvertRGB_internal(0, 0, 0)};
    // A colour wins over XOR, and white is used when neither is set.
    if (d.textColour != 0) {
        const uint32_t rgb = static_cast<uint32_t>(d.textColour);
        ink.set = vexSurfaceConvertRGB_internal(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                                                static_cast<uint8_t>(rgb));
    } else if (d.textXor) {
        ink.xorSet = true;
    } else {
        ink.set = vexSurfaceConvertRGB_internal(255, 255, 255);
    }

    int64_t penX = x, penY = y;
    for (const char *p = text; *p; ++p) {
        const auto code = static_cast<uint8_t>(*p);
        if (code == '\n') {
            penX = x;
            penY += lineHeight;
            continue;
        }
        // Tested before drawing, so the character that does not fit opens the next line. At width
        // 320 and scale 1 it wraps once penX passes 312.
        if (wrap && penX > c.width - 8 * s) {
            penX = int64_t{x} + 2;
            penY += lineHeight;
        }
        // Below the last whole line nothing is drawn, and the pen stays.
        if (penY > c.height - 9 * s) continue;
        // A character outside this range is skipped but still advances the pen, so text starting
        // left of the surface comes into view at its proper place.
        if (penX >= 0 && penX <= c.width - 6 * s) drawGlyph(c, ink, penX, penY, s, code, opaque, inverse);
        penX += advance;
    }
}
