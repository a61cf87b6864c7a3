// LZMA: a 13-byte header (5 property bytes, 8 size bytes) and the data,
// decoded by the SDK's decoder. A size in the header ends the data after
// that many bytes; a size of all ones leaves the end to the data's end mark.
#include "LzmaDec.h"
#include "data/compression.h"
#include "device/device.h"
#include "base/error_slots.h"
#include "exports_decl.h"
#include "memory/memory.h"

namespace {

// A stream's memory all comes from the heap chosen when it opened: an
// application's heap while one runs, OS memory otherwise.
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

// The decoder's tables, one allocator per heap.
void *appAlloc(void *, size_t size) { return heapAlloc(true, size); }
void appFree(void *, void *address) { heapFree(true, address); }
void *osAlloc(void *, size_t size) { return heapAlloc(false, size); }
void osFree(void *, void *address) { heapFree(false, address); }
ISzAlloc g_AppAlloc = {appAlloc, appFree};
ISzAlloc g_OSAlloc = {osAlloc, osFree};

ISzAlloc *allocatorOf(const vexDecompressionStruct *s) { return s->lzmaOnAppHeap ? &g_AppAlloc : &g_OSAlloc; }

vexResult fail(vexDecompressionStruct *s, uint32_t *n, int32_t code) {
    *n = 0;
    s->lastError = code;
    vexCompressionError(code, 1);
    return 1;
}

}  // namespace

vexResult vexCompressionLzmaInit(vexDecompressionStruct *s) {
    s->lzmaOnAppHeap = appRunning();
    uint8_t header[kVexCompressionPeek];
    if (vexCompressionGetInputFromUser(s, header, kVexCompressionPeek) < kVexCompressionPeek) {
        vexCompressionError(VEX_COMPRESSION_ERR_DATA, 1);
        return 1;
    }
    uint64_t size = 0;
    for (int i = 0; i < 8; ++i) size |= static_cast<uint64_t>(header[LZMA_PROPS_SIZE + i]) << (8 * i);
    auto *dec = static_cast<CLzmaDec *>(heapAlloc(s->lzmaOnAppHeap, sizeof(CLzmaDec)));
    if (!dec) {
        vexCompressionError(VEX_ERR_NO_MEMORY, 1);
        return 1;
    }
    LzmaDec_Construct(dec);
    SRes r = LzmaDec_Allocate(dec, header, LZMA_PROPS_SIZE, allocatorOf(s));
    if (r != SZ_OK) {
        vexCompressionError(r == SZ_ERROR_MEM ? VEX_ERR_NO_MEMORY : VEX_COMPRESSION_ERR_DATA, 1);
        heapFree(s->lzmaOnAppHeap, dec);
        return 1;
    }
    LzmaDec_Init(dec);
    auto *in = static_cast<uint8_t *>(heapAlloc(s->lzmaOnAppHeap, kVexCompressionLzmaInput));
    if (!in) {
        vexCompressionError(VEX_ERR_NO_MEMORY, 1);
        LzmaDec_Free(dec, allocatorOf(s));
        heapFree(s->lzmaOnAppHeap, dec);
        return 1;
    }
    s->lzmaDecoder = dec;
    s->lzmaInput = in;
    s->lzmaInputPos = in;
    s->lzmaInputCount = 0;
    s->lzmaSizeKnown = size != ~uint64_t{0};
    s->lzmaRemaining = s->lzmaSizeKnown ? size : 0;
    s->lzmaFinished = s->lzmaSizeKnown && size == 0;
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
        SizeT outLen = room - produced;
        // A call that may reach the known size must also end the data there:
        // no bytes past it, and an end mark, if one follows, read.
        ELzmaFinishMode mode = LZMA_FINISH_ANY;
        if (s->lzmaSizeKnown && s->lzmaRemaining <= outLen) {
            outLen = static_cast<SizeT>(s->lzmaRemaining);
            mode = LZMA_FINISH_END;
        }
        SizeT inLen = static_cast<SizeT>(s->lzmaInputCount);
        ELzmaStatus status;
        SRes r = LzmaDec_DecodeToBuf(dec, out + produced, &outLen, s->lzmaInputPos, &inLen, mode, &status);
        if (r != SZ_OK) return fail(s, n, VEX_COMPRESSION_ERR_DATA);
        s->lzmaInputPos += inLen;
        s->lzmaInputCount -= static_cast<int32_t>(inLen);
        produced += static_cast<uint32_t>(outLen);
        if (s->lzmaSizeKnown) s->lzmaRemaining -= outLen;
        if (status == LZMA_STATUS_FINISHED_WITH_MARK) {
            // An end mark before the size was reached: the data is short.
            if (s->lzmaSizeKnown && s->lzmaRemaining != 0) return fail(s, n, VEX_COMPRESSION_ERR_DATA);
            s->lzmaFinished = true;
            break;
        }
        if (s->lzmaSizeKnown && s->lzmaRemaining == 0 && status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK) {
            s->lzmaFinished = true;
            break;
        }
        // Room used up before the data's end: the next read goes on. With
        // an end mark, room used up exactly at the last byte leaves the mark
        // for the next read too.
        if (produced == room && status != LZMA_STATUS_NEEDS_MORE_INPUT) break;
        if (s->lzmaInputCount == 0) {
            if (s->inputEnded) return fail(s, n, VEX_COMPRESSION_ERR_TRUNCATED);
            s->lzmaInputCount = vexCompressionGetInputFromUser(s, s->lzmaInput, kVexCompressionLzmaInput);
            s->lzmaInputPos = s->lzmaInput;
        }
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
        LzmaDec_Free(dec, allocatorOf(s));
        heapFree(s->lzmaOnAppHeap, s->lzmaInput);
        heapFree(s->lzmaOnAppHeap, dec);
    }
    s->lzmaDecoder = nullptr;
    s->lzmaInput = nullptr;
    s->lzmaInputPos = nullptr;
    s->lzmaInitialised = false;
    return 0;
}
