// Screenshots taken with xwd, for the tests that look at real windows.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vextest {

struct Xwd {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> rgb;  // 0xRRGGBB
};

// An XWD file: a header of big-endian 32-bit fields, the window's name, the
// colour map, then the rows of pixels in the header's byte order.
inline bool readXwd(const std::string &path, Xwd *out) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (d.size() < 100) return false;
    auto field = [&](int i) {
        const uint8_t *p = &d[4 * i];
        return uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3];
    };
    const uint32_t headerSize = field(0), version = field(1), format = field(2);
    const uint32_t width = field(4), height = field(5), byteOrder = field(7), bitsPerPixel = field(11);
    const uint32_t bytesPerLine = field(12), redMask = field(14), greenMask = field(15), blueMask = field(16);
    const uint32_t colours = field(19);
    // Version 7, ZPixmap, true colour of 24 or 32 bits a pixel.
    if (version != 7 || format != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24)) return false;
    const size_t pixels = static_cast<size_t>(headerSize) + static_cast<size_t>(colours) * 12;
    if (d.size() < pixels + static_cast<size_t>(bytesPerLine) * height) return false;
    auto channel = [](uint32_t v, uint32_t mask) {
        if (mask == 0) return 0u;
        while ((mask & 1) == 0) {
            mask >>= 1;
            v >>= 1;
        }
        return v & mask & 0xFF;
    };
    const uint32_t bytes = bitsPerPixel / 8;
    out->width = width;
    out->height = height;
    out->rgb.resize(static_cast<size_t>(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t *p = &d[pixels + static_cast<size_t>(y) * bytesPerLine + static_cast<size_t>(x) * bytes];
            uint32_t v = 0;
            for (uint32_t i = 0; i < bytes; ++i) v |= uint32_t{p[i]} << (byteOrder == 0 ? 8 * i : 8 * (bytes - 1 - i));
            out->rgb[static_cast<size_t>(y) * width + x] =
                channel(v, redMask) << 16 | channel(v, greenMask) << 8 | channel(v, blueMask);
        }
    }
    return true;
}

}  // namespace vextest
