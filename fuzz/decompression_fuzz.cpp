// Decompression over arbitrary input. The first byte chooses the kind asked
// for on the second pass and how large the read pieces get; the rest is the
// data. Each input is read as a stream in automatic mode and in the chosen
// kind, in pieces whose sizes come from the data, then through the one-shot
// call into a grown buffer. Nothing may read or write out of bounds, results
// are 0 or 1, no read reports more than its room, a failed stream stays
// failed, the source is never asked again once it came up short, and a
// stream and the one-shot call agree about the same data.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "data/compression.h"
#include "device/device.h"
#include "base/error_slots.h"
#include "exports_decl.h"
#include "loader/exec.h"
#include "memory/memory.h"
#include "platform/services/services.h"

namespace {

// More than this from one stream is not read: LZMA and deflate can turn a
// few bytes into gigabytes.
constexpr size_t kOutputCap = 1 << 20;

struct Input {
    const uint8_t *data;
    size_t size;
    size_t pos = 0;
    bool ended = false;  // answered short once
};

int32_t VEX_PCS readInput(vexCompressionReadRequest *r, void *user) {
    auto *in = static_cast<Input *>(user);
    if (in->ended || r->count <= 0 || !r->dest) __builtin_trap();
    size_t n = in->size - in->pos;
    if (n > static_cast<size_t>(r->count)) n = static_cast<size_t>(r->count);
    memcpy(r->dest, in->data + in->pos, n);
    in->pos += n;
    if (n < static_cast<size_t>(r->count)) in->ended = true;
    return static_cast<int32_t>(n);
}

bool start() {
    vexServicesSelect(1);
    vexLoaderBootstrap();
    if (vexDeviceInitTLS() != 0) __builtin_trap();
    if (vexDeviceInit(VEX_BIT_MEMORY | VEX_BIT_COMPRESSION) != 0) __builtin_trap();
    vexErrorEnable();
    return true;
}

enum class End { Clean, Failed, Capped };

// Reads a whole stream; its output in out.
End readStream(int32_t handle, const uint8_t *data, size_t size, uint32_t scale, std::vector<uint8_t> &out) {
    std::vector<uint8_t> buf;
    // Small pieces read less: a megabyte a byte at a time takes seconds.
    const size_t cap = std::min<size_t>(kOutputCap, size_t{scale} * 16384);
    for (size_t k = 0;; ++k) {
        if (out.size() >= cap) return End::Capped;
        uint32_t seed = size ? static_cast<uint32_t>(data[(k * 7) % size] << 8 | data[(k * 13 + 1) % size]) : 0;
        uint32_t room = 1 + seed % scale;
        buf.assign(room + 16, 0xCD);
        uint32_t n = room;
        vexResult r = vexCompressionDecompRead(handle, buf.data(), &n);
        if (r != 0 && r != 1) __builtin_trap();
        if (n > room) __builtin_trap();
        for (size_t i = room; i < buf.size(); ++i) {
            if (buf[i] != 0xCD) __builtin_trap();
        }
        if (r == 1) {
            if (n != 0) __builtin_trap();
            // A failed compressed stream keeps failing, and says why.
            const vexDecompressionStruct &s = vexCompressionGlobals.streams[handle - 1];
            if (s.kind != VEX_COMPRESSION_NONE) {
                if (s.lastError == 0) __builtin_trap();
                n = 1;
                if (vexCompressionDecompRead(handle, buf.data(), &n) != 1 || n != 0) __builtin_trap();
            }
            return End::Failed;
        }
        if (n == 0) return End::Clean;
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t inputSize) {
    static bool started = start();
    (void)started;
    if (inputSize == 0) return 0;
    const int32_t algorithm = input[0] % 5;
    const uint32_t scale = 1 + (input[0] >> 3) * 700u;  // pieces of 1 byte up to about 22 KB
    const uint8_t *data = input + 1;
    const size_t size = inputSize - 1;
    const int32_t heapFree = vexMemoryGetFree(0);

    std::vector<uint8_t> automatic;
    End autoEnd = End::Failed;
    int32_t autoKind = -1;
    for (int32_t asked : {int32_t{VEX_COMPRESSION_AUTO}, algorithm}) {
        Input in{data, size};
        int32_t h = vexCompressionDecompInit(asked, readInput, &in);
        if (h < 0 || h > kVexCompressionStreams) __builtin_trap();
        if (h == 0) {
            // Automatic mode takes any data but LZMA properties the decoder
            // cannot use, or a stream it finds no memory for.
            int32_t error = vexCompressionGetError();
            if (asked == VEX_COMPRESSION_AUTO && error != VEX_COMPRESSION_ERR_DATA && error != VEX_ERR_NO_MEMORY) {
                __builtin_trap();
            }
            continue;
        }
        std::vector<uint8_t> out;
        End end = readStream(h, data, size, scale, out);
        if (asked == VEX_COMPRESSION_AUTO) {
            automatic.swap(out);
            autoEnd = end;
            autoKind = vexCompressionGlobals.streams[h - 1].kind;
        } else if (end != End::Capped && autoEnd != End::Capped && (end != autoEnd || out != automatic)) {
            // The kind asked for is the kind found: the same reading.
            __builtin_trap();
        }
        if (vexCompressionDecompFinal(h) != 0) __builtin_trap();
    }

    // The one-shot call, growing its own buffer.
    vexCompressionGetError();  // what the streams left
    void *dest = nullptr;
    uint32_t length = 0;
    vexResult r = vexCompressionDecomp(data, static_cast<uint32_t>(size), &dest, &length, VEX_COMPRESSION_AUTO);
    int32_t error = vexCompressionGetError();
    if (r != 0 && r != 1) __builtin_trap();
    if (r == 1 && (dest || length != 0)) __builtin_trap();
    if (r == 0 && !dest) __builtin_trap();
    if (size == 0) {
        if (r != 1 || error != VEX_ERR_ARGUMENT) __builtin_trap();
    } else if (autoEnd != End::Capped && error != VEX_ERR_NO_MEMORY) {
        // Stored data read as a stream ends with "the input has ended"; the
        // one-shot call takes that as its end. Anything else must agree.
        bool streamOk = autoEnd == End::Clean || autoKind == VEX_COMPRESSION_NONE;
        if ((r == 0) != streamOk) __builtin_trap();
        if (r == 0 && (length != automatic.size() || (length && memcmp(dest, automatic.data(), length) != 0))) {
            __builtin_trap();
        }
    }
    if (r == 0 && length > 0x7FFFFFFF) __builtin_trap();
    vexFree(dest);

    for (int32_t i = 0; i < kVexCompressionStreams; ++i) {
        if (vexCompressionGlobals.inUse[i]) __builtin_trap();
    }
    if (vexMemoryGetFree(0) != heapFree) __builtin_trap();
    return 0;
}
