// The stack allocator of heaps with USE_STACK_ALLOCATOR: blocks are placed
// at the top of one area and released, last first, once freed. Each block is
// an 8-byte header and the caller's bytes: the previous block's header (0 for
// the first), then the freed mark in bit 0 and the requested size in bits
// 1-30. Blocks take their size rounded up to 4.
#pragma once

#include <cstdint>

struct vexStackAllocator {
    uint8_t *start;
    uint32_t size;
    uint8_t *top;   // first free byte
    uint8_t *last;  // header of the most recent block not yet released, or null
};

// The largest request a header can record.
constexpr uint32_t kVexStackMaxBlock = 0x3FFFFFFF;

void vexStackInit(vexStackAllocator *s, void *area, uint32_t size);
// Null when the block does not fit or the size is above kVexStackMaxBlock
// (which covers every negative 32-bit size).
void *vexStackAlloc(vexStackAllocator *s, uint32_t size);
// Marks the block freed, then releases every freed block at the top. A block
// already freed or released, or whose previous-block word points outside the
// area, is left alone.
void vexStackFree(vexStackAllocator *s, void *ptr);
// In place when the block keeps or loses size, or is the last one and still
// fits; otherwise a new block at the top takes a copy and the old one is
// freed. Null, with the block untouched, when there is no room or the block
// is freed already.
void *vexStackRealloc(vexStackAllocator *s, void *ptr, uint32_t size);
bool vexStackOwns(const vexStackAllocator *s, const void *ptr);
uint32_t vexStackFreeBytes(const vexStackAllocator *s);
