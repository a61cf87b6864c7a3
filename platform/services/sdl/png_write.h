// A small PNG encoder for screenshots: 8-bit RGB, one IDAT, no filtering.
#pragma once

#include <cstdint>
#include <vector>

// The PNG file of width x height pixels given as R, G, B bytes row by row;
// empty when zlib fails.
std::vector<uint8_t> vexPngEncode(const uint8_t *rgb, int32_t width, int32_t height);
