// Reading back the PNG files the runtime writes (kept frames, screenshots):
// 8-bit RGB, no interlace, every row unfiltered, every chunk's CRC checked.
// Plain functions, so that test programs outside GoogleTest can use them.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vextest {

// Turns a PNG's bytes into bare pixels: a walk over the chunks takes the size from IHDR and
// gathers the IDAT data, which is then inflated at once and copied out row by row. The result of
// readFileBytes is what decodePng expects. After a failure *out may already hold a size or some
// rows, so it counts only when decodePng returns true.
struct PngRgb {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;  // R, G, B of each pixel, row after row
};

// A file that cannot be opened gives an empty vector, which decodePng refuses for its missing
// signature.
inline std::vector<uint8_t> readFileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The picture of file, or false and the reason in *why.
inline bool decodePng(const std::vector<uint8_t> &f, PngRgb *out, std::string *why) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto be32 = [](const uint8_t *p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; };
    *out = PngRgb{};
    if (f.size() < 8 || std::memcmp(f.data(), kSignature, 8) != 0) {
        *why = "no PNG signature";
        return false;
    }
    std::vector<uint8_t> packed;
    bool header = false, ended = false;
    for (size_t at = 8; at + 12 <= f.size() && !ended;) {
        const uint32_t n = be32(&f[at]);
        // A chunk reaching past the file's end stops the walk with ended still false, so the check
        // after the loop refuses the file.
        if (at + 12 + n > f.size()) break;
        const uint8_t *data = &f[at + 8];
        const std::string type(reinterpret_cast<const char *>(&f[at + 4]), 4);
        // The CRC covers the type and the data but not the length, hence 4 + n bytes from at + 4.
        if (crc32(crc32(0, Z_NULL, 0), &f[at + 4], 4 + n) != be32(data + n)) {
            *why = "the CRC of chunk " + type + " is wrong";
            return false;
        }
        if (type == "IHDR" && n >= 13) {
            out->width = static_cast<int32_t>(be32(data));
            out->height = static_cast<int32_t>(be32(data + 4));
            header = data[8] == 8 && data[9] == 2 && data[12] == 0;
        } else if (type == "IDAT") {
            // The IDAT chunks are slices of a single zlib stream and inflate only when joined in
            // file order.
            packed.insert(packed.end(), data, data + n);
        } else if (type == "IEND") {
            ended = true;
        }
        at += 12 + n;
    }
    if (!header || !ended || out->width <= 0 || out->height <= 0) {
        *why = "no 8-bit RGB header, or no end";
        return false;
    }
    const size_t row = static_cast<size_t>(out->width) * 3;
    // Each row has a filter byte in front: 2 by 3 pixels need (6 + 1) * 3 = 21 bytes.
    std::vector<uint8_t> raw((row + 1) * static_cast<size_t>(out->height));
    uLongf size = raw.size();
    // A stream that ends early still gives Z_OK, so the size written back is compared too.
    if (uncompress(raw.data(), &size, packed.data(), packed.size()) != Z_OK || size != raw.size()) {
        *why = "the pixels do not inflate to the picture's size";
        return false;
    }
    for (int32_t y = 0; y < out->height; ++y) {
        const size_t start = static_cast<size_t>(y) * (row + 1);
        if (raw[start] != 0) {
            *why = "row " + std::to_string(y) + " is filtered";
            return false;
        }
        out->bytes.insert(out->bytes.end(), raw.begin() + static_cast<ptrdiff_t>(start + 1),
                          raw.begin() + static_cast<ptrdiff_t>(start + 1 + row));
    }
    return true;
}

}  // namespace vextest
