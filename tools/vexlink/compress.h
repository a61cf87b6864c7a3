// Whole-image compression in the three forms the loader recognises by their
// first bytes: a zlib stream, a gzip member, or .lzma data (13-byte header).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexlink {

enum class Compression { None, Zlib, Gzip, Lzma };

bool parseCompression(const std::string &text, Compression &out);

// The loader accepts an LZMA dictionary of at most 0x900000 bytes. The
// encoder's header rounds the dictionary up to 2^n or 3 * 2^n, so 8 MiB is
// the largest it can announce within that limit.
constexpr uint32_t kLzmaMaxDictionary = 0x800000;
uint32_t lzmaDictionaryFor(size_t imageSize);

bool compressImage(Compression kind, const std::vector<uint8_t> &in, std::vector<uint8_t> &out, std::string &error);

} // namespace vexlink
