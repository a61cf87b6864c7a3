/* The pattern image's picture; see pattern_draw.h. */
#include "pattern_draw.h"

/* Left to right: the bars name each component, and their order tells a
   mirror, a turn and a red/blue exchange (yellow and cyan, red and blue
   change places) apart. */
static const uint8_t kBars[8][3] = {
    {255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
    {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0},
};

static uint32_t noise(int32_t x, int32_t y)
{
    uint32_t v = (uint32_t)x * 2654435761u ^ ((uint32_t)y * 40503u + 0x9E3779B9u);
    v ^= v >> 15;
    v *= 0x2C1B3C6Du;
    v ^= v >> 12;
    return v;
}

void patternColour(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t rgb[3])
{
    const int32_t band = (int32_t)((int64_t)y * 4 / h);
    if (band == 0) {
        const uint8_t *c = kBars[(int64_t)x * 8 / w];
        rgb[0] = c[0];
        rgb[1] = c[1];
        rgb[2] = c[2];
    } else if (band == 1) {
        /* Three ramps, red, green then blue, dark on the left. */
        const int32_t top = (h + 3) / 4, bottom = (h + 1) / 2;
        const int32_t rows = bottom > top ? bottom - top : 1;
        int32_t which = (int32_t)((int64_t)(y - top) * 3 / rows);
        if (which > 2) which = 2;
        const uint8_t level = (uint8_t)(w > 1 ? (int64_t)x * 255 / (w - 1) : 0);
        rgb[0] = which == 0 ? level : 0;
        rgb[1] = which == 1 ? level : 0;
        rgb[2] = which == 2 ? level : 0;
    } else if (band == 2) {
        /* Every bit of every component changes somewhere. */
        rgb[0] = (uint8_t)(x * 37 + y * 11);
        rgb[1] = (uint8_t)(x * 5 + y * 23);
        rgb[2] = (uint8_t)((x ^ (y * 3)) * 7);
    } else {
        const uint32_t v = noise(x, y);
        rgb[0] = (uint8_t)v;
        rgb[1] = (uint8_t)(v >> 8);
        rgb[2] = (uint8_t)(v >> 16);
    }
}

void patternDraw(void *base, int32_t w, int32_t h, int32_t pitch, int32_t bytes, patternConvertFunc convert)
{
    for (int32_t y = 0; y < h; ++y) {
        uint8_t *p = (uint8_t *)base + (int64_t)y * pitch;
        for (int32_t x = 0; x < w; ++x) {
            uint8_t rgb[3];
            patternColour(x, y, w, h, rgb);
            const uint32_t v = convert(rgb[0], rgb[1], rgb[2]);
            for (int32_t i = 0; i < bytes; ++i) *p++ = (uint8_t)(v >> (8 * i));
        }
    }
}

void patternCaption(int32_t type, int32_t direction, char *out)
{
    static const char kHex[] = "0123456789ABCDEF";
    out[0] = kHex[(type >> 8) & 15];
    out[1] = kHex[(type >> 4) & 15];
    out[2] = kHex[type & 15];
    out[3] = '/';
    out[4] = (char)('0' + (direction & 7));
    out[5] = '\0';
}

void patternCaptionAt(int32_t h, int32_t *x, int32_t *y)
{
    *x = 1;
    *y = (h + 3) / 4 + 1;
}
