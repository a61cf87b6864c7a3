// Stored data: the input is the output.
#include "data/compression.h"
#include "base/error_slots.h"

vexResult vexCompressionNoneRead(vexDecompressionStruct *s, void *d, uint32_t *n) {
    // A five-byte stored source already ends during detection, yet its peeked bytes must still
    // come out.
    if (s->inputEnded && s->peekCount == 0) {
        *n = 0;
        vexCompressionError(VEX_COMPRESSION_ERR_TRUNCATED, 1);
        return 1;
    }
    int32_t want = *n > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(*n);
    // A short count succeeds: with 100 bytes left, asking for 300 gives 100, and the next call
    // fails.
    int32_t got = vexCompressionGetInputFromUser(s, d, want);
    *n = static_cast<uint32_t>(got);
    if (got == 0) {
        vexCompressionError(VEX_COMPRESSION_ERR_TRUNCATED, 1);
        return 1;
    }
    return 0;
}
