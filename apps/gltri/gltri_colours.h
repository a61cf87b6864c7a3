/* What gltri draws, shared with the test that checks its frames: one
   triangle of one colour on a clear colour, in normalised device
   coordinates, so its pixels on any screen follow from the corners. */
#ifndef GLTRI_COLOURS_H
#define GLTRI_COLOURS_H

/* Colours as bytes; each is exact in every 8-bit format. */
#define GLTRI_CLEAR_R 0x20
#define GLTRI_CLEAR_G 0x40
#define GLTRI_CLEAR_B 0x80
#define GLTRI_FILL_R 0xFF
#define GLTRI_FILL_G 0xC0
#define GLTRI_FILL_B 0x00

/* The corners, x then y, -1..1 with y up. Lopsided on purpose: a frame
   shown upside down or mirrored misses points inside it. */
#define GLTRI_CORNERS -0.75f, -0.75f, 0.5f, -0.5f, -0.25f, 0.75f

#define GLTRI_FRAMES 3

#endif
