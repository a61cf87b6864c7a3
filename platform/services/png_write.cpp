// PNG over zlib: the signature, IHDR, one IDAT holding the deflated rows
// (each behind its filter byte, 0: none) and IEND; every chunk closed by the
// CRC-32 of its type and data.
#include "platform/services/png_write.h"

#include <cstdio>
#include <cstring>

#include <zlib.h>

namespace {

void putBE32(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void putChunk(std::vector<uint8_t> &out, const char type[4], const uint8_t *data, size_t size) {
    putBE32(out, static_cast<uint32_t>(size));
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    if (size > 0) out.insert(out.end(), data, data + size);
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, out.data() + typeAt, static_cast<uInt>(4 + size));
    putBE32(out, static_cast<uint32_t>(crc));
}

}  // namespace

std::vector<uint8_t> vexPngEncodeRGB(int32_t width, int32_t height, const uint8_t *rgb) {
    std::vector<uint8_t> file;
    if (width <= 0 || height <= 0 || !rgb) return file;
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    std::vector<uint8_t> raw;
    raw.reserve((rowBytes + 1) * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        const uint8_t *row = rgb + rowBytes * static_cast<size_t>(y);
        raw.insert(raw.end(), row, row + rowBytes);
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_SPEED) != Z_OK)
        return file;

    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    file.insert(file.end(), kSignature, kSignature + 8);
    std::vector<uint8_t> header;
    putBE32(header, static_cast<uint32_t>(width));
    putBE32(header, static_cast<uint32_t>(height));
    const uint8_t rest[5] = {8, 2, 0, 0, 0};  // depth 8, colour type RGB, deflate, no filter set, no interlace
    header.insert(header.end(), rest, rest + 5);
    putChunk(file, "IHDR", header.data(), header.size());
    putChunk(file, "IDAT", packed.data(), packedSize);
    putChunk(file, "IEND", nullptr, 0);
    return file;
}

int32_t vexPngWriteRGB(const char *path, int32_t width, int32_t height, const uint8_t *rgb) {
    std::vector<uint8_t> file = vexPngEncodeRGB(width, height, rgb);
    if (file.empty() || !path) return 1;
    FILE *f = std::fopen(path, "wb");
    if (!f) return 1;
    const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    return (std::fclose(f) == 0 && ok) ? 0 : 1;
}
