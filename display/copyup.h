// Copying an application surface into the window buffer: colour conversion
// between every pair of pixel types, a quarter, half or three-quarter turn,
// nearest-neighbour scaling when the sizes differ, sub-rectangles, and the
// fast paths for the common pairs. No state of its own.
#pragma once

#include <cstdint>

#include "display/pixel.h"

// The value of colour (r, g, b) in type; 0 for a type outside the two
// families or with a layout index outside 1-7.
uint32_t vexCopyupConvertRGB(vexSurfacePixelType type, uint8_t r, uint8_t g, uint8_t b);
// The components of a pixel, in the top bits of each byte; left untouched
// for a type outside the two families.
void vexCopyupGetRGB(vexSurfacePixelType type, uint32_t pixel, uint8_t *r, uint8_t *g, uint8_t *b);

// The whole surface: the fast path when there is one, else the generic copy.
void vexDoCopyup(const vexSurfaceInfo *src, const vexSurfaceInfo *dst, vexSurfaceBlitDirection d);
// The fast paths: 0 when handled, 1 declined (the generic copy then runs).
int32_t vexDoCopyup_platform(const vexSurfaceInfo *src, const vexSurfaceInfo *dst, vexSurfaceBlitDirection d);
void vexDoCopyupGeneric(const vexSurfaceInfo *src, const vexSurfaceInfo *dst, vexSurfaceBlitDirection d);
// The source rectangle (x, y, w, h) to where the rotation puts it in a
// destination that is the source's size turned by d.
void vexDoCopyupSubRect(const vexSurfaceInfo *src, const vexSurfaceInfo *dst, vexSurfaceBlitDirection d, int32_t x,
                        int32_t y, int32_t w, int32_t h);
