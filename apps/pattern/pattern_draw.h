/* The test picture of the pattern image, shared with the tests that check
   its frames: colour bars, ramps and noise whose every pixel is a function
   of its position and the surface's size, so that a wrong turn, a red/blue
   swap or a lost low bit shows. Plain C with no header but stdint. */
#ifndef PATTERN_DRAW_H
#define PATTERN_DRAW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The colour of pixel (x, y) of a w x h surface. */
void patternColour(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t rgb[3]);

/* Turns a colour into a pixel value of the surface's type. */
typedef uint32_t (*patternConvertFunc)(uint8_t r, uint8_t g, uint8_t b);

/* The whole picture into w x h pixels of bytes bytes each (little-endian),
   rows pitch bytes apart; the bytes past each row's end are left alone. */
void patternDraw(void *base, int32_t w, int32_t h, int32_t pitch, int32_t bytes, patternConvertFunc convert);

/* The caption of a frame ("422/1"), into at least 8 bytes, and where it
   goes on a surface of height h (printed with wrapping, at any scale). */
void patternCaption(int32_t type, int32_t direction, char *out);
void patternCaptionAt(int32_t h, int32_t *x, int32_t *y);

#ifdef __cplusplus
}
#endif

#endif
