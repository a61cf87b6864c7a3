// Stream table, input pulling, detection, and the open/read/close exports.
#include <cstring>

#include "data/compression.h"
#include "device/device.h"
#include "base/error_slots.h"
#include "exports_decl.h"
#include "loader/globals.h"

vexCompressionGlobalsRecord vexCompressionGlobals;

namespace {

constexpr uint8_t kImageMagic[4] = {'R', 'V', 'X', '1'};

vexDecompressionStruct *streamOf(int32_t handle) {
    if (handle < 1 || handle > kVexCompressionStreams) return nullptr;
    if (!vexCompressionGlobals.inUse[handle - 1]) return nullptr;
    return &vexCompressionGlobals.streams[handle - 1];
}

void release(int32_t index) {
    vexDecompressionStruct *s = &vexCompressionGlobals.streams[index];
    if (s->kind == VEX_COMPRESSION_LZMA) {
        vexCompressionLzmaFinal(s);
    } else if (s->kind == VEX_COMPRESSION_ZLIB || s->kind == VEX_COMPRESSION_GZIP) {
        vexCompressionDecompFinal_platform(s);
    }
    *s = {};
    vexCompressionGlobals.inUse[index] = 0;
}

// Tops the peek buffer up to want bytes; a short answer ends the input.
void peekUpTo(vexDecompressionStruct *s, int32_t want) {
    if (s->inputEnded || s->peekCount >= want) return;
    int32_t ask = want - s->peekCount;
    int32_t got = vexCompressionCallSource(s, s->peek + s->peekOffset + s->peekCount, ask);
    s->peekCount += got;
    if (got < ask) s->inputEnded = true;
}

}  // namespace

void vexCompressionError(int32_t code, int32_t priority) {
    vexErrorSet_internal(VEX_MODULE_COMPRESSION, code, priority);
}

int32_t vexCompressionCallSource(vexDecompressionStruct *s, void *dest, int32_t count) {
    vexCompressionReadRequest request{dest, count};
    // The callback layer is not there yet: an application's source runs
    // directly too, but only from here, so routing it later is one change.
    int32_t got = s->callback(&request, s->userData);
    if (got < 0) got = 0;
    if (got > count) got = count;  // a source may not claim more than it was given room for
    return got;
}

int32_t vexCompressionGetInputFromUser(vexDecompressionStruct *s, void *d, int32_t n) {
    uint8_t *out = static_cast<uint8_t *>(d);
    int32_t done = 0;
    // Peeked bytes are input already taken from the source: they come out
    // even after the source has run dry.
    if (s->peekCount > 0 && n > 0) {
        int32_t take = s->peekCount < n ? s->peekCount : n;
        memcpy(out, s->peek + s->peekOffset, static_cast<size_t>(take));
        s->peekOffset += take;
        s->peekCount -= take;
        done = take;
    }
    if (done == n || s->inputEnded) return done;
    int32_t ask = n - done;
    int32_t got = vexCompressionCallSource(s, out + done, ask);
    if (got < ask) s->inputEnded = true;
    return done + got;
}

int32_t vexCompressionDetectAlg(vexDecompressionStruct *s) {
    if (s->inputEnded) return VEX_COMPRESSION_NONE;
    peekUpTo(s, 2);
    if (s->peekCount < 2) return VEX_COMPRESSION_NONE;
    const uint8_t *p = s->peek;
    if (p[0] == 0x1F && p[1] == 0x8B) return VEX_COMPRESSION_GZIP;
    uint32_t cmf = p[0], flg = p[1];
    if ((cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0 && (flg & 0x20) == 0) {
        return VEX_COMPRESSION_ZLIB;
    }
    peekUpTo(s, kVexCompressionPeek);
    // An uncompressed application image: its header can pass for an LZMA
    // one (revision 0, no architecture, no FPU), so its magic goes first.
    if (s->peekCount >= 4 && memcmp(p, kImageMagic, 4) == 0) return VEX_COMPRESSION_NONE;
    if (s->peekCount < kVexCompressionPeek) return VEX_COMPRESSION_NONE;
    uint32_t dict = p[1] | (p[2] << 8) | (p[3] << 16) | (static_cast<uint32_t>(p[4]) << 24);
    // The size: below 4 GiB, or all ones for "unknown, ended by an end mark".
    bool sizeHighZero = (p[9] | p[10] | p[11] | p[12]) == 0;
    bool sizeUnknown = true;
    for (int i = 5; i < kVexCompressionPeek; ++i) sizeUnknown = sizeUnknown && p[i] == 0xFF;
    if (p[0] <= 225 && dict <= 0x900000u && (sizeHighZero || sizeUnknown)) return VEX_COMPRESSION_LZMA;
    return VEX_COMPRESSION_NONE;
}

int32_t vexCompressionOpen(int32_t algorithm, vexCompressionReadFunc callback, void *userData, bool direct) {
    if (algorithm < 0 || algorithm > VEX_COMPRESSION_LZMA || !callback) {
        vexCompressionError(VEX_ERR_ARGUMENT, 1);
        return 0;
    }
    vexCompressionGlobalsRecord &g = vexCompressionGlobals;
    int32_t index = -1;
    for (int32_t i = 0; i < kVexCompressionStreams; ++i) {
        int32_t k = static_cast<int32_t>((g.nextStart + static_cast<uint32_t>(i)) % kVexCompressionStreams);
        if (!g.inUse[k]) {
            index = k;
            break;
        }
    }
    if (index < 0) {
        vexCompressionError(VEX_ERR_TABLE_FULL, 2);
        return 0;
    }
    ++g.nextStart;
    g.inUse[index] = 1;
    vexDecompressionStruct *s = &g.streams[index];
    *s = {};
    s->callback = callback;
    s->userData = userData;
    s->algorithm = algorithm;
    if (!direct) {
        const vexDeviceTLSRecord *t = vexDeviceGetTLS();
        direct = !vexDeviceGlobals.appRunning.load() || (t && t->internalDepth > 0);
    }
    s->callDirectly = direct;

    int32_t kind = vexCompressionDetectAlg(s);
    if (algorithm != VEX_COMPRESSION_AUTO && algorithm != kind) {
        vexCompressionError(VEX_COMPRESSION_ERR_DATA, 1);
        release(index);
        return 0;
    }
    // Automatic mode takes whatever was found, stored and LZMA included.
    vexResult r = 0;
    if (kind == VEX_COMPRESSION_LZMA) {
        r = vexCompressionLzmaInit(s);
    } else if (kind == VEX_COMPRESSION_ZLIB || kind == VEX_COMPRESSION_GZIP) {
        r = vexCompressionDecompInit_platform(algorithm, s);
    }
    // A failed set-up has undone itself; the kind is set only on success so
    // that the release below does not undo it again.
    if (r != 0) {
        release(index);
        return 0;
    }
    s->kind = kind;
    return index + 1;
}

int32_t vexCompressionInit() {
    vexInitGlobals(VEX_GLOBALS_COMPRESSION, &vexCompressionGlobals, sizeof vexCompressionGlobals);
    return 0;
}

void vexCompressionTerminate() {
    for (int32_t i = 0; i < kVexCompressionStreams; ++i) {
        if (vexCompressionGlobals.inUse[i]) release(i);
    }
    vexFreeGlobals(VEX_GLOBALS_COMPRESSION, &vexCompressionGlobals, sizeof vexCompressionGlobals);
}

extern "C" {

VEX_API int32_t vexCompressionDecompInit(int32_t algorithm, vexCompressionReadFunc callback, void *userData) {
    return vexCompressionOpen(algorithm, callback, userData, false);
}

VEX_API vexResult vexCompressionDecompRead(int32_t handle, void *dest, uint32_t *count) {
    vexDecompressionStruct *s = streamOf(handle);
    if (!s) {
        vexCompressionError(VEX_ERR_ARGUMENT, 2);
        return 1;
    }
    if (!dest || !count || *count == 0) {
        vexCompressionError(VEX_ERR_ARGUMENT, 1);
        return 1;
    }
    // A failed stream stays failed and delivers nothing; the error it
    // recorded when it failed stands.
    if (s->lastError != 0) {
        *count = 0;
        return 1;
    }
    switch (s->kind) {
    case VEX_COMPRESSION_LZMA:
        return vexCompressionLzmaRead(s, dest, count);
    case VEX_COMPRESSION_ZLIB:
    case VEX_COMPRESSION_GZIP:
        return vexCompressionDecompRead_platform(s, dest, count);
    default:
        return vexCompressionNoneRead(s, dest, count);
    }
}

VEX_API vexResult vexCompressionDecompFinal(int32_t handle) {
    if (!streamOf(handle)) {
        vexCompressionError(VEX_ERR_ARGUMENT, 2);
        return 1;
    }
    release(handle - 1);
    return 0;
}

}  // extern "C"
