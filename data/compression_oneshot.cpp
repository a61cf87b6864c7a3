// One-shot decoding of a memory buffer, into the caller's buffer or into one
// grown from the application heap.
#include <cstring>

#include "data/compression.h"
#include "base/error_slots.h"
#include "exports_decl.h"

int32_t VEX_PCS vexCompressionReadCallback(vexCompressionReadRequest *request, void *) {
    vexCompressionGlobalsRecord &g = vexCompressionGlobals;
    uint32_t take = request->count < 0 ? 0 : static_cast<uint32_t>(request->count);
    if (take > g.oneShotRemaining) take = g.oneShotRemaining;
    if (take > 0) memcpy(request->dest, g.oneShotSource, take);
    g.oneShotSource += take;
    g.oneShotRemaining -= take;
    return static_cast<int32_t>(take);
}

extern "C" VEX_API vexResult vexCompressionDecomp(const void *source, uint32_t sourceLength, void **dest,
                                                  uint32_t *destLength, int32_t algorithm) {
    if (!source || !dest || !destLength || algorithm < 0 || algorithm > VEX_COMPRESSION_LZMA ||
        sourceLength == 0 || (*dest && *destLength == 0)) {
        vexCompressionError(VEX_ERR_ARGUMENT, 1);
        return 1;
    }
    vexCompressionGlobals.oneShotSource = static_cast<const uint8_t *>(source);
    vexCompressionGlobals.oneShotRemaining = sourceLength;
    int32_t h = vexCompressionOpen(algorithm, vexCompressionReadCallback, nullptr, true);
    if (h == 0) return 1;
    vexDecompressionStruct *s = &vexCompressionGlobals.streams[h - 1];

    // Stored data has no end of its own: the memory source running dry
    // (the one way its read fails) is where it ends. Compressed data cut
    // short is an error like any other.
    const bool stored = s->kind == VEX_COMPRESSION_NONE;
    uint8_t *buf = static_cast<uint8_t *>(*dest);
    uint32_t held = 0;
    bool ok = true, allocated = false;
    if (buf) {
        uint32_t n = *destLength;
        ok = vexCompressionDecompRead(h, buf, &n) == 0 || stored;
        held = n;
    } else {
        allocated = true;
        uint64_t size = sourceLength;
        for (;;) {
            uint64_t next = size * 3 / 2;
            // A one- or two-byte source would not grow by half at all.
            if (next <= size) next = size + 1;
            if (next > 0x7FFFFFFF) next = 0x7FFFFFFF;
            if (next <= held) {
                vexCompressionError(VEX_ERR_NO_MEMORY, 1);
                ok = false;
                break;
            }
            size = next;
            auto *grown = static_cast<uint8_t *>(vexRealloc(buf, static_cast<int32_t>(size)));
            if (!grown) {
                vexCompressionError(VEX_ERR_NO_MEMORY, 1);
                ok = false;
                break;
            }
            buf = grown;
            uint32_t want = static_cast<uint32_t>(size) - held;
            uint32_t n = want;
            if (vexCompressionDecompRead(h, buf + held, &n) != 0) {
                ok = stored;
                break;
            }
            held += n;
            if (n < want) break;
        }
    }
    vexCompressionDecompFinal(h);
    if (ok && allocated && held > 0) {
        if (auto *fit = static_cast<uint8_t *>(vexRealloc(buf, static_cast<int32_t>(held)))) buf = fit;
    }
    if (!ok) {
        if (allocated) vexFree(buf);
        *dest = nullptr;
        *destLength = 0;
        return 1;
    }
    *dest = buf;
    *destLength = held;
    return 0;
}
