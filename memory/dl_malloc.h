// The heaps' allocator: a Lea-style allocator confined to one fixed region,
// which only the loader heap may extend with segments of OS memory.
//
// Chunks carry boundary tags in 32-bit words on every build, so that sizes
// and statistics are the same on the 64-bit host as on the 32-bit target:
// a chunk starts with the previous chunk's size (meaningful only while that
// one is free) and its own size, whose bit 0 says that the previous chunk is
// in use and bit 1 that the chunk waits in a fast bin. User memory starts 8
// bytes into the chunk and may use the first word of the next chunk, so a
// block of n bytes takes max(16, (n + 4) rounded up to 8) bytes.
//
// Free chunks of up to 72 bytes wait unmerged in fast bins (last in, first
// out) until a request finds nothing else to fit it, a chunk of 64 KiB or
// more is freed, or statistics are wanted; larger ones merge with free
// neighbours at once and go to size-ordered bins. The top chunk, at the end
// of the memory taken so far, serves what no bin can and always keeps at
// least 16 bytes.
//
// Not thread-safe: each heap's owner serialises its calls.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kDLFastBinCount = 8;   // chunk sizes 16, 24, ... 72
constexpr uint32_t kDLBinCount = 160;     // 62 exact small sizes, then 4 per power of two
constexpr uint32_t kDLMaxRequest = 0x7FFFFF00;

// An extra segment of the loader heap: this header, then usable memory from
// the first 8-aligned address after it.
struct DL_MallocSegment {
    DL_MallocSegment *next;
    uint8_t *end;
};

struct DL_MallocState {
    uint8_t *top;  // null until memory has been taken
    uint8_t *fastBins[kDLFastBinCount];
    uint8_t *bins[kDLBinCount];  // small bins in any order, large ones smallest first
    uint32_t binMap[kDLBinCount / 32];
    uint32_t maxFast;      // the largest chunk a fast bin takes
    uint32_t haveFast;     // set while a fast bin may hold a chunk
    uint32_t noncontiguous;
    uint32_t arena;        // bytes taken from the region and the segments
};

struct DL_Malloc {
    DL_MallocState state;
    DL_MallocState *av;  // the state
    uint8_t *base;       // the region
    uint32_t brk;        // bytes of the region already taken
    uint32_t size;       // the region's size, a multiple of 8
    uint32_t growable;   // may take segments (the loader heap only)
    DL_MallocSegment *segments;
    uint8_t *lastEnd;    // end of the last segment; null once the OS refused one
    // The size of the segment the OS last refused (0: none), so that the owner
    // can say so once it has released its lock.
    uint32_t refusedSegment;
};

// What the statistics count. inUse = arena - freeBytes - topSize.
struct DL_MallocInfo {
    uint32_t arena;
    uint32_t freeChunks;   // free chunks in bins and fast bins
    uint32_t fastChunks;   // of which in fast bins
    uint32_t freeBytes;    // their bytes
    uint32_t fastBytes;
    uint32_t inUse;
    uint32_t topSize;
    uint32_t largestFree;  // the largest free chunk outside the top
};

// Sets the allocator up over [base, base + size) (size rounded down to 8;
// base 8-aligned), then allocates a block of size - 20 bytes and frees it so
// that the whole region becomes the top chunk.
void DL_Malloc_init(DL_Malloc *m, void *base, uint32_t size);
void DL_Malloc_setnoncontiguous(DL_Malloc *m);

// 8-aligned blocks; null when no memory is left or size is above
// kDLMaxRequest.
void *DL_Malloc_malloc(DL_Malloc *m, uint32_t size);
// Frees a live block; null and anything that is not a live block of m are
// ignored.
void DL_Malloc_free(DL_Malloc *m, void *ptr);
// Resizes in place when it can, otherwise moves the contents. Null when ptr
// is not a live block or no memory is left; the block is then untouched. A
// null ptr allocates.
void *DL_Malloc_realloc(DL_Malloc *m, void *ptr, uint32_t size);
// Merges every fast-bin chunk with its free neighbours.
void DL_Malloc_malloc_consolidate(DL_Malloc *m);
DL_MallocInfo DL_Malloc_mallinfo(const DL_Malloc *m);

// Whether ptr lies in the region or a segment, and whether it is a live
// block there (the bytes the caller may use, or 0).
bool DL_Malloc_owns(const DL_Malloc *m, const void *ptr);
uint32_t DL_Malloc_usable_size(const DL_Malloc *m, const void *ptr);

// Where the allocator gets memory: request bytes of the region past the
// break while they fit; beyond that, for a growable allocator, a new segment
// of max(request + 16, 32784) bytes of OS memory; otherwise null. A request
// of 0 on an allocator with segments gives the end of the last one.
uint8_t *DL_Malloc_MORECORE(DL_Malloc *m, uint32_t request);
// Gives every segment back to the OS.
void DL_Malloc_release_segments(DL_Malloc *m);

// Walks every chunk and bin: 0 when boundary tags, bins, fast bins, the top
// and the counts agree, otherwise a number naming the first broken rule.
int32_t DL_Malloc_check(const DL_Malloc *m);
