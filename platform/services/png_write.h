// A small PNG writer for the frames backends keep or save: 8-bit RGB, no
// alpha, no interlace, every row unfiltered.
#pragma once

#include <cstdint>
#include <vector>

// The PNG file of an image of width x height pixels whose RGB bytes lie row
// after row in rgb (3 x width bytes per row). Empty when zlib fails.
std::vector<uint8_t> vexPngEncodeRGB(int32_t width, int32_t height, const uint8_t *rgb);

// Writes the file; 0, or 1 when it cannot be encoded or written.
int32_t vexPngWriteRGB(const char *path, int32_t width, int32_t height, const uint8_t *rgb);
