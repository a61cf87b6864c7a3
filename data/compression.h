// Decompression: pull streams over a read callback and one-shot calls over a
// memory buffer, for stored, zlib, gzip and LZMA data recognised from the
// data itself. zlib and gzip are decoded in the platform layer (it alone sees
// zlib); stored data and LZMA are handled here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vex/types.h"

enum vexCompressionAlgorithms : int32_t {
    VEX_COMPRESSION_AUTO = 0,  // whichever kind the data is
    VEX_COMPRESSION_NONE = 1,
    VEX_COMPRESSION_ZLIB = 2,
    VEX_COMPRESSION_GZIP = 3,
    VEX_COMPRESSION_LZMA = 4,
};

// The module's own error codes (1, 2, 6 and 8 are the shared ones).
constexpr int32_t VEX_COMPRESSION_ERR_DATA = 1000;       // not of the requested kind, or corrupt
constexpr int32_t VEX_COMPRESSION_ERR_TRUNCATED = 1002;  // the input ended before the data did

constexpr int32_t kVexCompressionStreams = 4;
// zlib and gzip input is pulled in blocks this large: inflate then runs
// mostly in its fast loop, and a file source reads past its shared buffer
// straight into the block.
constexpr int32_t kVexCompressionZlibInput = 65536;
// The first block of a stream that may be gzip is only this long: the gzip
// header is looked for there, and one that runs past it is not taken for
// gzip (the data is then decoded as zlib from its first byte).
constexpr int32_t kVexCompressionGzipHeaderBlock = 2048;
constexpr int32_t kVexCompressionLzmaInput = 1024;
constexpr int32_t kVexCompressionPeek = 13;  // an LZMA header: the most detection looks at
constexpr int32_t kVexCompressionGzipTrailer = 8;  // CRC-32, then the length mod 2^32

struct vexDecompressionStruct {
    // The platform's zlib state (a z_stream it owns): the portable side never
    // sees zlib's record, so it keeps only this pointer.
    void *zlib;
    int32_t lastError;      // 1000, 1002 or 6 once the stream has failed, else 0
    uint8_t *zlibInput;     // kVexCompressionZlibInput bytes of OS memory
    vexCompressionReadFunc callback;
    void *userData;
    int32_t headerPending;  // 1 until the first read has looked for a gzip header
    uint32_t outputTotal;   // bytes produced (zlib and gzip)
    // gzip data inflated as raw deflate: the trailer after it is checked
    // against these once the deflate data ends.
    bool gzipTrailerPending;
    uint32_t gzipCrc;       // CRC-32 of the bytes produced so far
    int32_t algorithm;      // as asked at open
    int32_t kind;           // as detected
    bool inputEnded;        // the callback once gave short: never called again
    bool callDirectly;
    uint8_t peek[kVexCompressionPeek];
    int32_t peekOffset;     // peeked bytes handed on
    int32_t peekCount;      // peeked bytes not handed on yet
    bool lzmaInitialised;
    void *lzmaDecoder;      // a CLzmaDec
    uint8_t *lzmaInput;     // kVexCompressionLzmaInput bytes
    uint8_t *lzmaInputPos;
    int32_t lzmaInputCount;
    bool lzmaFinished;
    bool lzmaOnAppHeap;     // taken with vexMalloc: an application was running
    bool lzmaSizeKnown;     // the header gives the size, else the data has an end mark
    uint64_t lzmaRemaining; // with a known size, the bytes still to come
};

struct vexCompressionGlobalsRecord {
    uint32_t oneShotRemaining;
    const uint8_t *oneShotSource;
    vexDecompressionStruct streams[kVexCompressionStreams];
    uint8_t inUse[kVexCompressionStreams];
    uint32_t nextStart;
};
extern vexCompressionGlobalsRecord vexCompressionGlobals;

int32_t vexCompressionInit();
void vexCompressionTerminate();

// Records an error of the module.
void vexCompressionError(int32_t code, int32_t priority);
// The one seam through which a stream's read callback runs.
int32_t vexCompressionCallSource(vexDecompressionStruct *s, void *dest, int32_t count);
// Up to n bytes of input into d, the peeked ones first; the bytes delivered.
int32_t vexCompressionGetInputFromUser(vexDecompressionStruct *s, void *d, int32_t n);
// The kind of the stream's data, peeking at its first bytes.
int32_t vexCompressionDetectAlg(vexDecompressionStruct *s);
// Opens a stream; direct says the callback is a runtime function.
int32_t vexCompressionOpen(int32_t algorithm, vexCompressionReadFunc callback, void *userData, bool direct);

vexResult vexCompressionNoneRead(vexDecompressionStruct *s, void *d, uint32_t *n);

vexResult vexCompressionLzmaInit(vexDecompressionStruct *s);
vexResult vexCompressionLzmaRead(vexDecompressionStruct *s, void *d, uint32_t *n);
vexResult vexCompressionLzmaFinal(vexDecompressionStruct *s);

// The one-shot source: copies from vexCompressionGlobals' source.
int32_t VEX_PCS vexCompressionReadCallback(vexCompressionReadRequest *request, void *userData);

// zlib and gzip, in the platform layer.
vexResult vexCompressionDecompInit_platform(int32_t algorithm, vexDecompressionStruct *s);
vexResult vexCompressionDecompRead_platform(vexDecompressionStruct *s, void *d, uint32_t *n);
vexResult vexCompressionDecompFinal_platform(vexDecompressionStruct *s);
