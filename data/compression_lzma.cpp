// LZMA: a 13-byte header (5 property bytes, 8 size bytes) and the data,
// decoded by the SDK's decoder until its end mark or the end of the input.
#include "LzmaDec.h"
#include "data/compression.h"
#include "device/device.h"
#include "device/error.h"
#include "exports_decl.h"
#include "memory/memory.h"

namespace {

// The decoder's memory follows the heap of whoever runs: an application's
// heap while one runs, OS memory otherwise.
void *heapAlloc(bool app, size_t size) {
    if (size > 0x7FFFFFFF) return nullptr;
    return app ? vexMalloc(static_cast<int32_t>(size)) : vexMallocOS(static_cast<int32_t>(size), 0);
}

void heapFree(bool app, void *p) {
    if (!p) return;
    if (app) {
        vexFree(p);
    } else {
        vexFreeOS(p);
    }
}

bool appRunning() { return vexDeviceGlobals.appRunning.load() != 0; }

ISzAlloc g_LzmaAlloc = {vexLzmaMalloc, vexLzmaFree};
void *noAlloc(void *, size_t) { return nullptr; }
void appFree(void *, void *address) { heapFree(true, address); }
void osFree(void *, void *address) { heapFree(false, address); }
ISzAlloc g_AppFree = {noAlloc, appFree};
ISzAlloc g_OSFree = {noAlloc, osFree};

}  // namespace

void *vexLzmaMalloc(void *, size_t size) { return heapAlloc(appRunning(), size); }

void vexLzmaFree(void *, void *address) { heapFree(appRunning(), address); }

vexResult vexCompressionLzmaInit(vexDecompressionStruct *s) {
    s->lzmaOnAppHeap = appRunning();
    uint8_t header[kVexCompressionPeek];
    if (vexCompressionGetInputFromUser(s, header, kVexCompressionPeek) < kVexCompressionPeek) {
        vexCompressionError(VEX_COMPRESSION_ERR_DATA, 1);
        return 1;
    }
    auto *dec = static_cast<CLzmaDec *>(heapAlloc(s->lzmaOnAppHeap, sizeof(CLzmaDec)));
    if (!dec) {
        vexCompressionError(VEX_ERR_NO_MEMORY, 1);
        return 1;
    }
    LzmaDec_Construct(dec);
    SRes r = LzmaDec_Allocate(dec, header, LZMA_PROPS_SIZE, &g_LzmaAlloc);
    if (r != SZ_OK) {
        vexCompressionError(r == SZ_ERROR_MEM ? VEX_ERR_NO_MEMORY : VEX_COMPRESSION_ERR_DATA, 1);
        heapFree(s->lzmaOnAppHeap, dec);
        return 1;
    }
    LzmaDec_Init(dec);
    auto *in = static_cast<uint8_t *>(heapAlloc(s->lzmaOnAppHeap, kVexCompressionLzmaInput));
    if (!in) {
        vexCompressionError(VEX_ERR_NO_MEMORY, 1);
        LzmaDec_Free(dec, &g_LzmaAlloc);
        heapFree(s->lzmaOnAppHeap, dec);
        return 1;
    }
    // The header's uncompressed size goes unused: the data ends itself.
    s->lzmaDecoder = dec;
    s->lzmaInput = in;
    s->lzmaInputPos = in;
    s->lzmaInputCount = 0;
    s->lzmaFinished = false;
    s->lzmaInitialised = true;
    return 0;
}

vexResult vexCompressionLzmaRead(vexDecompressionStruct *s, void *d, uint32_t *n) {
    if (s->lzmaFinished) {
        *n = 0;
        return 0;
    }
    auto *dec = static_cast<CLzmaDec *>(s->lzmaDecoder);
    uint8_t *out = static_cast<uint8_t *>(d);
    uint32_t room = *n, produced = 0;
    for (;;) {
        if (s->lzmaInputCount == 0) {
            if (s->inputEnded) {
                *n = 0;
                s->lastError = VEX_COMPRESSION_ERR_TRUNCATED;
                vexCompressionError(VEX_COMPRESSION_ERR_TRUNCATED, 1);
                return 1;
            }
            s->lzmaInputCount = vexCompressionGetInputFromUser(s, s->lzmaInput, kVexCompressionLzmaInput);
            s->lzmaInputPos = s->lzmaInput;
            continue;
        }
        SizeT outLen = room - produced;
        SizeT inLen = static_cast<SizeT>(s->lzmaInputCount);
        ELzmaStatus status;
        SRes r = LzmaDec_DecodeToBuf(dec, out + produced, &outLen, s->lzmaInputPos, &inLen, LZMA_FINISH_ANY, &status);
        if (r != SZ_OK) {
            *n = 0;
            s->lastError = VEX_COMPRESSION_ERR_DATA;
            vexCompressionError(VEX_COMPRESSION_ERR_DATA, 1);
            return 1;
        }
        s->lzmaInputPos += inLen;
        s->lzmaInputCount -= static_cast<int32_t>(inLen);
        produced += static_cast<uint32_t>(outLen);
        if (status == LZMA_STATUS_FINISHED_WITH_MARK ||
            (status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK && s->inputEnded)) {
            s->lzmaFinished = true;
            break;
        }
        // Room used up exactly at the data's end leaves the end mark unread
        // (the decoder says "not finished"): the next read meets it.
        if (produced == room) break;
    }
    *n = produced;
    return 0;
}

vexResult vexCompressionLzmaFinal(vexDecompressionStruct *s) {
    if (!s->lzmaInitialised) return 0;
    // Memory of an application heap that has gone with its application
    // cannot be given back, and needs not be.
    if (!(s->lzmaOnAppHeap && !appRunning())) {
        auto *dec = static_cast<CLzmaDec *>(s->lzmaDecoder);
        // The tables were taken from the heap of the time of opening, which
        // may differ from the heap vexLzmaFree would pick now.
        LzmaDec_Free(dec, s->lzmaOnAppHeap ? &g_AppFree : &g_OSFree);
        heapFree(s->lzmaOnAppHeap, s->lzmaInput);
        heapFree(s->lzmaOnAppHeap, dec);
    }
    s->lzmaDecoder = nullptr;
    s->lzmaInput = nullptr;
    s->lzmaInputPos = nullptr;
    s->lzmaInitialised = false;
    return 0;
}
