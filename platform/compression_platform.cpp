// zlib and gzip decoding for the decompression module: zlib does the
// inflating; the gzip header is skipped and the trailer checked here, so zlib
// sees raw deflate.
#include <zlib.h>

#include <cstring>

#include "data/compression.h"
#include "base/error_slots.h"
#include "memory/memory.h"

namespace {

z_stream *zOf(vexDecompressionStruct *s) { return static_cast<z_stream *>(s->zlib); }

void refill(vexDecompressionStruct *s, int32_t size = kVexCompressionZlibInput) {
    z_stream *z = zOf(s);
    int32_t got = vexCompressionGetInputFromUser(s, s->zlibInput, size);
    z->next_in = s->zlibInput;
    z->avail_in = static_cast<uInt>(got);
}

// The length of a complete gzip header at the start of p, or 0 when there is
// none or it does not end within the n bytes.
uint32_t gzipHeaderLength(const uint8_t *p, uint32_t n) {
    if (n < 10 || p[0] != 0x1F || p[1] != 0x8B || p[2] != 8 || (p[3] & 0xE0) != 0) return 0;
    uint8_t flags = p[3];
    uint32_t at = 10;  // magic, method, flags, then time, extra flags and system
    if (flags & 4) {
        if (at + 2 > n) return 0;
        at += 2 + (p[at] | (p[at + 1] << 8));
        if (at > n) return 0;
    }
    for (uint8_t field : {uint8_t{8}, uint8_t{16}}) {  // name, then comment
        if (!(flags & field)) continue;
        while (at < n && p[at] != 0) ++at;
        if (at >= n) return 0;
        ++at;
    }
    if (flags & 2) at += 2;  // header checksum, not checked
    return at <= n ? at : 0;
}

void failWith(vexDecompressionStruct *s, int32_t code) {
    s->lastError = code;
    vexCompressionError(code, 1);
}

uint32_t le32(const uint8_t *p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The gzip trailer after the deflate data: what is left of the input block
// first, then the source. 0 when it matches what came out, else the error.
int32_t checkGzipTrailer(vexDecompressionStruct *s) {
    z_stream *z = zOf(s);
    uint8_t trailer[kVexCompressionGzipTrailer];
    uint32_t have = z->avail_in < sizeof trailer ? z->avail_in : static_cast<uint32_t>(sizeof trailer);
    memcpy(trailer, z->next_in, have);
    z->next_in += have;
    z->avail_in -= have;
    if (have < sizeof trailer) {
        have += static_cast<uint32_t>(
            vexCompressionGetInputFromUser(s, trailer + have, static_cast<int32_t>(sizeof trailer - have)));
    }
    if (have < sizeof trailer) return VEX_COMPRESSION_ERR_TRUNCATED;
    if (le32(trailer) != s->gzipCrc || le32(trailer + 4) != s->outputTotal) return VEX_COMPRESSION_ERR_DATA;
    return 0;
}

}  // namespace

vexResult vexCompressionDecompInit_platform(int32_t algorithm, vexDecompressionStruct *s) {
    s->zlibInput = static_cast<uint8_t *>(vexMallocOS(kVexCompressionZlibInput, 0));
    auto *z = static_cast<z_stream *>(vexMallocOS(sizeof(z_stream), 0));
    if (!s->zlibInput || !z) {
        vexCompressionError(VEX_ERR_NO_MEMORY, 2);
        vexFreeOS(s->zlibInput);
        vexFreeOS(z);
        s->zlibInput = nullptr;
        return 1;
    }
    memset(z, 0, sizeof *z);
    int r;
    if (algorithm == VEX_COMPRESSION_ZLIB) {
        r = inflateInit(z);
    } else {
        // Raw deflate: the gzip header is skipped by hand on the first read,
        // and data that turns out to be zlib is set up again then.
        r = inflateInit2(z, -15);
        s->headerPending = 1;
    }
    if (r != Z_OK) {
        vexCompressionError(VEX_ERR_PLATFORM, 1);
        vexFreeOS(s->zlibInput);
        vexFreeOS(z);
        s->zlibInput = nullptr;
        return 1;
    }
    s->zlib = z;
    return 0;
}

vexResult vexCompressionDecompRead_platform(vexDecompressionStruct *s, void *d, uint32_t *n) {
    z_stream *z = zOf(s);
    if (s->headerPending) {
        refill(s, kVexCompressionGzipHeaderBlock);
        uint32_t header = gzipHeaderLength(s->zlibInput, z->avail_in);
        if (header > 0) {
            z->next_in = s->zlibInput + header;
            z->avail_in -= header;
            s->gzipTrailerPending = true;
            s->gzipCrc = static_cast<uint32_t>(crc32(0, Z_NULL, 0));
        } else {
            // Not gzip, or a header too long to see whole: take it as zlib
            // data from its first byte.
            uInt avail = z->avail_in;
            inflateEnd(z);
            memset(z, 0, sizeof *z);
            if (inflateInit(z) != Z_OK) {
                failWith(s, VEX_ERR_PLATFORM);
                *n = 0;
                return 1;
            }
            z->next_in = s->zlibInput;
            z->avail_in = avail;
        }
        s->headerPending = 0;
    }
    z->next_out = static_cast<Bytef *>(d);
    z->avail_out = *n;
    int r;
    for (;;) {
        r = inflate(z, Z_NO_FLUSH);
        if (r == Z_BUF_ERROR && z->avail_out > 0) {
            if (s->inputEnded) {
                s->outputTotal += *n - z->avail_out;
                *n = 0;
                failWith(s, VEX_COMPRESSION_ERR_TRUNCATED);
                return 1;
            }
            refill(s);
            continue;
        }
        if (r != Z_OK || z->avail_out == 0) break;
    }
    uint32_t produced = *n - z->avail_out;
    s->outputTotal += produced;
    if (s->gzipTrailerPending && produced > 0) {
        s->gzipCrc = static_cast<uint32_t>(crc32(s->gzipCrc, static_cast<const Bytef *>(d), produced));
    }
    if (r == Z_STREAM_END && s->gzipTrailerPending) {
        s->gzipTrailerPending = false;
        if (int32_t bad = checkGzipTrailer(s)) {
            *n = 0;
            failWith(s, bad);
            return 1;
        }
    }
    if (r == Z_OK || r == Z_STREAM_END || (r == Z_BUF_ERROR && z->avail_out == 0)) {
        *n = produced;
        return 0;
    }
    *n = 0;
    failWith(s, r == Z_DATA_ERROR || r == Z_NEED_DICT ? VEX_COMPRESSION_ERR_DATA
                : r == Z_BUF_ERROR                  ? VEX_COMPRESSION_ERR_TRUNCATED
                                                    : VEX_ERR_PLATFORM);
    return 1;
}

vexResult vexCompressionDecompFinal_platform(vexDecompressionStruct *s) {
    if (z_stream *z = zOf(s)) {
        inflateEnd(z);
        vexFreeOS(z);
    }
    vexFreeOS(s->zlibInput);
    s->zlib = nullptr;
    s->zlibInput = nullptr;
    return 0;
}
