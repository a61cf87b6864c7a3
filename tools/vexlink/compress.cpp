/*
 * Compresses a whole in-memory image in a single call, with no streaming. compressImage chooses
 * the path: zlib and gzip share deflateAll and differ only in the window bits, LZMA goes through
 * lzmaAll, which also builds the 13-byte header in front of the data, and None copies the input. A
 * failure returns false with a message in error; out may then hold a partly filled buffer, so it
 * is usable only after true.
 */
#include "compress.h"

#include <zlib.h>

#include <cstdlib>

#include <LzmaEnc.h>

namespace vexlink {

namespace {

bool deflateAll(const std::vector<uint8_t> &in, int windowBits, std::vector<uint8_t> &out, std::string &error)
{
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        error = "zlib: cannot initialise the compressor";
        return false;
    }
    // The single deflate call below has to finish the stream, so the buffer is sized for the worst
    // case first and trimmed to the produced length afterwards.
    out.assign(deflateBound(&zs, static_cast<uLong>(in.size())) + 64, 0);
    zs.next_in = const_cast<Bytef *>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&zs, Z_FINISH);
    size_t produced = zs.total_out;
    deflateEnd(&zs);
    // Z_OK would mean the output filled up before the stream ended, so only Z_STREAM_END counts as
    // success.
    if (rc != Z_STREAM_END) {
        error = "zlib: compression failed (" + std::to_string(rc) + ")";
        return false;
    }
    out.resize(produced);
    return true;
}

void *lzmaAlloc(void *, size_t size) { return std::malloc(size); }
void lzmaFree(void *, void *address) { std::free(address); }

bool lzmaAll(const std::vector<uint8_t> &in, std::vector<uint8_t> &out, std::string &error)
{
    ISzAlloc alloc = {lzmaAlloc, lzmaFree};
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = 9;
    props.dictSize = lzmaDictionaryFor(in.size());
    props.writeEndMark = 1;
    props.numThreads = 1;

    // 5 property bytes, then the uncompressed size as 64 bits: always the
    // real size, never the "unknown" value, because the loader checks that
    // the upper half is zero when it recognises the format.
    constexpr size_t kHeader = LZMA_PROPS_SIZE + 8;
    // Passed in as the room after the header; LzmaEncode replaces it with the encoded length,
    // which the final resize relies on.
    SizeT capacity = in.size() + in.size() / 2 + 4096;
    out.assign(kHeader + capacity, 0);
    SizeT propsSize = LZMA_PROPS_SIZE;
    SRes rc = LzmaEncode(out.data() + kHeader, &capacity, in.data(), in.size(), &props, out.data(), &propsSize, 1,
                         nullptr, &alloc, &alloc);
    if (rc != SZ_OK || propsSize != LZMA_PROPS_SIZE) {
        error = "LZMA: compression failed (" + std::to_string(rc) + ")";
        return false;
    }
    uint64_t size = in.size();
    // Least significant byte first: a size of 0x12345 becomes 45 23 01 and five zero bytes.
    for (int i = 0; i < 8; ++i)
        out[LZMA_PROPS_SIZE + i] = static_cast<uint8_t>(size >> (8 * i));
    out.resize(kHeader + capacity);

    uint32_t dict = static_cast<uint32_t>(out[1]) | (static_cast<uint32_t>(out[2]) << 8) |
                    (static_cast<uint32_t>(out[3]) << 16) | (static_cast<uint32_t>(out[4]) << 24);
    if (out[0] > 225 || dict > 0x900000) {
        error = "LZMA: the encoder wrote a header the loader would not recognise";
        return false;
    }
    return true;
}

} // namespace

bool parseCompression(const std::string &text, Compression &out)
{
    if (text == "zlib")
        out = Compression::Zlib;
    else if (text == "gzip")
        out = Compression::Gzip;
    else if (text == "lzma")
        out = Compression::Lzma;
    else if (text == "none")
        out = Compression::None;
    else
        return false;
    return true;
}

// The smallest power of two that holds the whole image: a larger dictionary
// gains nothing and only costs the device memory while it decodes.
uint32_t lzmaDictionaryFor(size_t imageSize)
{
    uint32_t dict = 1u << 12; // the encoder's minimum
    // 100000 bytes give 131072, exactly 65536 give 65536, and 20 MiB stops at 0x800000; the limit
    // is itself a power of two, so doubling cannot step over it.
    while (dict < imageSize && dict < kLzmaMaxDictionary)
        dict <<= 1;
    return dict;
}

// in and out must be different vectors, because the deflate and LZMA paths overwrite out before
// they read in.
bool compressImage(Compression kind, const std::vector<uint8_t> &in, std::vector<uint8_t> &out, std::string &error)
{
    switch (kind) {
    case Compression::None:
        out = in;
        return true;
    case Compression::Zlib:
        return deflateAll(in, MAX_WBITS, out, error);
    case Compression::Gzip:
        return deflateAll(in, MAX_WBITS + 16, out, error);
    case Compression::Lzma:
        return lzmaAll(in, out, error);
    }
    error = "unknown compression";
    return false;
}

} // namespace vexlink
