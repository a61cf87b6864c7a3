// The stack allocator: a bump allocator whose free is constant time when
// blocks are freed in reverse order.
#include "memory/stack_allocator.h"

#include <cstring>

#include "memory/asan_poison.h"
#include "memory/words.h"

namespace {

// Blocks lie back to back from the start of the area, each header linking to the one before, so
// two pointers describe the whole state. Allocation appends at the top. Freeing marks a block,
// then pops marked blocks off the end, so one freed out of order holds its space until those above
// it go. Reallocation works in place or goes through allocate, copy and free. Initialisation must
// come first, and no call takes a lock.
constexpr uint32_t kHeader = 8;
constexpr uint32_t kFreed = 1;

uint32_t word(const uint8_t *p) { return vexMemWord(p); }
void setWord(uint8_t *p, uint32_t v) { vexMemSetWord(p, v); }

uint64_t round4(uint32_t n) { return (uint64_t{n} + 3) & ~uint64_t{3}; }
// The mask drops bit 31 of the stored word, which the shift has moved to bit 30.
uint32_t recordedSize(const uint8_t *header) { return (word(header + 4) >> 1) & kVexStackMaxBlock; }
uintptr_t addr(const void *p) { return reinterpret_cast<uintptr_t>(p); }

// The previous-block word holds the header's address on the target; a 64-bit
// host keeps its offset in the area plus 1 in the same 32 bits.
uint32_t encodeHeader(const vexStackAllocator *s, const uint8_t *h) {
    // Zero means no previous block, hence the plus 1 below: a header at offset 0 is stored as 1.
    if (!h) return 0;
    if constexpr (sizeof(void *) == 4) return static_cast<uint32_t>(addr(h));
    else return static_cast<uint32_t>(addr(h) - addr(s->start)) + 1;
}
uintptr_t decodeHeader(const vexStackAllocator *s, uint32_t v) {
    if (v == 0) return 0;
    if constexpr (sizeof(void *) == 4) return v;
    else return addr(s->start) + v - 1;
}

bool headerInArea(const vexStackAllocator *s, uintptr_t h) {
    return h >= addr(s->start) && h + kHeader <= addr(s->start) + s->size;
}

// Headers at or past the top belong to blocks released already.
bool headerBelowTop(const vexStackAllocator *s, const uint8_t *h) {
    return addr(h) >= addr(s->start) && addr(h) + kHeader <= addr(s->top);
}

void poison(const uint8_t *from, const uint8_t *to) {
    if (to > from) vexPoison(from, static_cast<size_t>(to - from));
}
void unpoison(const uint8_t *from, const uint8_t *to) {
    if (to > from) vexUnpoison(from, static_cast<size_t>(to - from));
}

}  // namespace

void vexStackInit(vexStackAllocator *s, void *area, uint32_t size) {
    s->start = static_cast<uint8_t *>(area);
    s->size = size;
    s->top = s->start;
    s->last = nullptr;
    poison(s->start, s->start + size);
}

void *vexStackAlloc(vexStackAllocator *s, uint32_t size) {
    if (size > kVexStackMaxBlock) return nullptr;
    uint64_t need = round4(size) + kHeader;
    uint64_t used = addr(s->top) - addr(s->start);
    // In a 32-byte area a 5-byte block takes 16 and an 8-byte one the other 16; then even size 0
    // fails, as its header needs 8.
    if (used + need > s->size) return nullptr;
    uint8_t *h = s->top;
    unpoison(h, h + need);
    setWord(h, encodeHeader(s, s->last));
    setWord(h + 4, size << 1);
    s->last = h;
    s->top = h + need;
    return h + kHeader;
}

void vexStackFree(vexStackAllocator *s, void *ptr) {
    uint8_t *h = static_cast<uint8_t *>(ptr) - kHeader;
    if (!headerBelowTop(s, h)) return;
    uint32_t state = word(h + 4);
    if (state & kFreed) return;
    uint32_t previous = word(h);
    // Tested before anything changes, because the release loop follows this link.
    if (previous != 0 && !headerInArea(s, decodeHeader(s, previous))) return;
    setWord(h + 4, state | kFreed);
    // The header stays readable: the loop may need it on a later call.
    poison(h + kHeader, h + kHeader + round4(recordedSize(h)));
    uint8_t *oldTop = s->top;
    // With A, B and C placed, freeing B stops at C at once; freeing C then releases C and B,
    // leaving A last.
    while (s->last && (word(s->last + 4) & kFreed)) {
        s->top = s->last;
        s->last = reinterpret_cast<uint8_t *>(decodeHeader(s, word(s->last)));
    }
    poison(s->top, oldTop);
}

void *vexStackRealloc(vexStackAllocator *s, void *ptr, uint32_t size) {
    if (size > kVexStackMaxBlock) return nullptr;
    uint8_t *h = static_cast<uint8_t *>(ptr) - kHeader;
    // A freed block has nothing left to keep.
    if (!headerBelowTop(s, h) || (word(h + 4) & kFreed)) return nullptr;
    uint32_t old = recordedSize(h);
    if (size <= old) {
        setWord(h + 4, size << 1);
        return ptr;
    }
    if (h == s->last) {
        uint64_t end = (addr(ptr) - addr(s->start)) + round4(size);
        if (end > s->size) return nullptr;
        uint8_t *newTop = s->start + end;
        // Only one of these two acts. A last block cut from 100 to 10 and then grown to 20 has its
        // new top 80 bytes below the old one.
        unpoison(s->top, newTop);
        poison(newTop, s->top);
        setWord(h + 4, size << 1);
        s->top = newTop;
        return ptr;
    }
    // Allocating before freeing keeps the old block intact on failure.
    void *moved = vexStackAlloc(s, size);
    if (!moved) return nullptr;
    std::memcpy(moved, ptr, old);
    vexStackFree(s, ptr);
    return moved;
}

bool vexStackOwns(const vexStackAllocator *s, const void *ptr) {
    return addr(ptr) >= addr(s->start) && addr(ptr) < addr(s->start) + s->size;
}

uint32_t vexStackFreeBytes(const vexStackAllocator *s) {
    return static_cast<uint32_t>(addr(s->start) + s->size - addr(s->top));
}
