// What tests, the fuzzer and the benchmark share to read images outside a
// real run: fake 32-bit addresses, a byte source over a file's bytes, and a
// look for code memory left behind. Needs the runtime, not GoogleTest.
#pragma once

#include <algorithm>
#include <cstring>

#include "device/device.h"
#include "loader/image.h"
#include "memory/memory.h"
#include "support/image_builder.h"

namespace imagetest {

constexpr uint32_t kCodeAddress = 0x40000000u;
constexpr uint32_t kDataAddress = 0x50000000u;

inline uint32_t fakeBlock(const void *, bool code) { return code ? kCodeAddress : kDataAddress; }

// Export x's function address: g_FakeFunction's answer when a test sets one.
inline uint32_t (*g_FakeFunction)(uint32_t x);
inline uint32_t fakeFunction(uint32_t x) {
    if (g_FakeFunction) return g_FakeFunction(x);
    return 0x01000000u + x * 0x100u;
}

// The reader's callback over a MemorySource; a quit request arrives with the
// read the source names.
inline int32_t readMemory(void *buffer, uint32_t size, void *context) {
    auto *s = static_cast<MemorySource *>(context);
    if (s->reads++ == s->quitAtRead) vexDeviceGlobals.quitRequest = 1;
    size_t n = std::min<size_t>(size, s->bytes.size() - s->pos);
    if (n) std::memcpy(buffer, s->bytes.data() + s->pos, n);
    s->pos += n;
    return static_cast<int32_t>(n);
}

// The first guarded block recorded under name, or null.
inline const vexGuardedBlock *guardedBlockNamed(const char *name) {
    for (vexGuardedBlock *b = vexMemoryGlobals.guarded; b; b = b->next) {
        if (std::strcmp(b->name, name) == 0) return b;
    }
    return nullptr;
}

// Whether any image's code block, or a split image's data block, is still
// allocated.
inline bool codeBlocksLeft() { return guardedBlockNamed("Code") || guardedBlockNamed(kVexImageDataBlockName); }

}  // namespace imagetest
